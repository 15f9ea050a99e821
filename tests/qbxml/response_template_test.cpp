/*
 * Tests of the built-in response templates, from finding their bytes to parsing them. Loading
 * writes the template's resource to a temporary file, parses that file and hands its path back,
 * and the caller has to delete it, after a parse error too. Failures surface in two ways: the
 * export function returns an error number and fills an ErrorInfo, while the load functions throw a
 * ComError. Tests that need special content register it under numbers of their own, and 9104 and
 * 9999 have to stay unregistered because two tests rely on their absence.
 */
#include "platform/qbxml/response_template.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "tests/support/temp_dir.h"

namespace corvalin::qbxml {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that NUL bytes and line endings survive the comparison. A file that cannot be
// opened gives an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TemplateResources, BuiltInTemplatesAndDBVersion) {
    std::string_view bytes;
    ASSERT_TRUE(FindResource(101, "Custom", bytes));
    EXPECT_EQ(bytes, ResponseTemplate(Edition::US));
    ASSERT_TRUE(FindResource(102, "CUSTOM", bytes));  // resource types ignore letter case
    EXPECT_EQ(bytes, ResponseTemplate(Edition::Canada));
    EXPECT_FALSE(FindResource(101, "Other", bytes));
    EXPECT_NE(ResponseTemplate(Edition::US), ResponseTemplate(Edition::Canada));

    EXPECT_EQ(EditionOfDBVersion(1), Edition::Canada);
    for (int v : {0, 2, -1, 7}) EXPECT_EQ(EditionOfDBVersion(v), Edition::US) << v;
    EXPECT_EQ(TemplateResourceNumber(Edition::US), 101);
    EXPECT_EQ(TemplateResourceNumber(Edition::Canada), 102);
}

TEST(TemplateResources, MakeTempFileName) {
    corvalin::testing::TempDir dir;
    std::string a, b;
    // The number 0 asks for a fresh unique name and creates the file. Only three characters of the
    // prefix are used, so XMLDATA and XML both give names starting with XML and must still differ.
    ASSERT_TRUE(MakeTempFileName(dir.path().string(), "XMLDATA", 0, a));
    ASSERT_TRUE(MakeTempFileName(dir.path().string(), "XML", 0, b));
    EXPECT_NE(a, b);
    for (const std::string& p : {a, b}) {
        EXPECT_EQ(fs::path(p).parent_path(), dir.path());
        EXPECT_EQ(fs::path(p).filename().string().substr(0, 3), "XML");
        EXPECT_EQ(fs::path(p).extension(), ".tmp");
        ASSERT_TRUE(fs::exists(p));  // created, empty
        EXPECT_EQ(fs::file_size(p), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // The mask leaves the permission bits: read and write for the owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // A given number only names the file.
    std::string named;
    ASSERT_TRUE(MakeTempFileName(dir.path().string(), "XML", 0x1A2B, named));
    // The number appears in upper-case hexadecimal.
    EXPECT_EQ(named, (dir.path() / "XML1A2B.tmp").string());
    EXPECT_FALSE(fs::exists(named));

    // The system temporary folder when none is given.
    std::string inTemp;
    ASSERT_TRUE(MakeTempFileName("", "XML", 0, inTemp));
    EXPECT_EQ(fs::path(inTemp).parent_path(), fs::temp_directory_path());
    // This file lies outside the test's own folder and has to be removed by hand.
    fs::remove(inTemp);

    // A folder that does not exist: false, the name untouched.
    std::string untouched = "keep";
    EXPECT_FALSE(MakeTempFileName((dir.path() / "missing").string(), "XML", 0, untouched));
    EXPECT_EQ(untouched, "keep");
}

TEST(TemplateResources, CutAtNul) {
    // The explicit length carries the NUL into the string; built from the pointer alone, it would
    // already end at "abc".
    EXPECT_EQ(CutAtNul(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(CutAtNul("abc"), "abc");
    EXPECT_EQ(CutAtNul(std::string("\0x", 2)), "");
    EXPECT_EQ(CutAtNul(""), "");
}

TEST(TemplateResources, ExportReplacesTheWholeFile) {
    corvalin::testing::TempDir dir;
    const fs::path target = dir.file("out.xml");
    {
        std::ofstream f(target, std::ios::binary);
        // The old content is 100 bytes longer than the US template, so whatever remained of it
        // past a shorter new one would show in the comparison.
        f << std::string(ResponseTemplate(Edition::US).size() + 100, 'x');
    }
    // Starts with an old error to show that success resets the number to 0.
    ErrorInfo error{5, "old", "old"};
    ASSERT_EQ(ExportResourceToFile(102, "Custom", target.string(), &error), 0);
    EXPECT_EQ(ReadFile(target), ResponseTemplate(Edition::Canada));
    EXPECT_EQ(error.number, 0);

    static const char kBytes[] = "a\0b";
    // The length 3 takes in the NUL and the "b" but not the literal's own terminator.
    RegisterResource(9101, "Custom", std::string_view(kBytes, 3));
    ASSERT_EQ(ExportResourceToFile(9101, "Custom", target.string()), 0);
    EXPECT_EQ(ReadFile(target), std::string(kBytes, 3));
}

TEST(TemplateResources, ExportFailuresReportTheirError) {
    corvalin::testing::TempDir dir;
    ErrorInfo error;
    EXPECT_EQ(ExportResourceToFile(9999, "Custom", dir.file("x").string(), &error), 326);
    EXPECT_EQ(error.number, 326);
    EXPECT_FALSE(error.description.empty());
    EXPECT_FALSE(fs::exists(dir.file("x")));

    // Cleared so that the checks below see only what the second failure wrote.
    error = {};
    const std::string noFolder = (dir.path() / "missing" / "x.xml").string();
    EXPECT_EQ(ExportResourceToFile(101, "Custom", noFolder, &error), com::err::kPathNotFound);
    EXPECT_EQ(error.number, com::err::kPathNotFound);
    EXPECT_EQ(error.source, "PelorObjXDB");
    EXPECT_NE(error.description.find(noFolder), std::string::npos);
}

TEST(TemplateLoading, LoadsEachEditionThroughATemporaryFile) {
    for (Edition e : {Edition::US, Edition::Canada}) {
        pugi::xml_document doc;
        std::string path;
        LoadResponseTemplate(e, doc, path);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::path(path).filename().string().substr(0, 3), "XML");
        EXPECT_EQ(ReadFile(path), ResponseTemplate(e));  // the file is left for the caller
        pugi::xml_node set = doc.child("QBXML").child("QBXMLMsgsRs");
        ASSERT_TRUE(set);
        // The first message differs between the editions, which shows that the right template was
        // loaded.
        EXPECT_STREQ(set.first_child().name(),
                     e == Edition::US ? "CurrencyQueryRs" : "HostQueryRs");
        // Comments are kept: the builders read annotations by position.
        pugi::xml_node edit = doc.select_node("//ClassRet/EditSequence").node();
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit.next_sibling().type(), pugi::node_comment);
        fs::remove(path);
    }
}

TEST(TemplateLoading, MalformedTemplateNamesTheFileItRead) {
    // AccountQueryRs is still open when QBXMLMsgsRs closes, so parsing fails on mismatched tags.
    static const char kBroken[] = "<QBXML><QBXMLMsgsRs><AccountQueryRs></QBXMLMsgsRs></QBXML>";
    RegisterResource(9102, "Custom", kBroken);
    pugi::xml_document doc;
    std::string path;
    try {
        LoadTemplateResource(9102, doc, path);
        FAIL() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.source, "PelorObjXDB");
        // The hexadecimal code is above the int32_t range; the cast gives the negative number with
        // the same bits, -1072896659.
        EXPECT_EQ(e.number, static_cast<int32_t>(0xC00CE56Du));
        const std::string tail = " File Read: " + path;
        // Checked first because the subtraction below would wrap around for a description shorter
        // than the tail.
        ASSERT_GT(e.description.size(), tail.size());
        EXPECT_EQ(e.description.substr(e.description.size() - tail.size()), tail);
    }
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(doc.first_child());  // nothing half-loaded is handed on
    fs::remove(path);

    // An empty template has no top-level element.
    RegisterResource(9103, "Custom", "");
    try {
        LoadTemplateResource(9103, doc, path);
        FAIL() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, static_cast<int32_t>(0xC00CE558u));
        EXPECT_NE(e.description.find(" File Read: " + path), std::string::npos);
    }
    fs::remove(path);
}

TEST(TemplateLoading, ResourceThatCannotBeWrittenIsAFileReadError) {
    pugi::xml_document doc;
    std::string path;
    try {
        LoadTemplateResource(9104, doc, path);  // no such resource
        FAIL() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, -20202011);
        // The same number as above in its unsigned form: 4294967296 - 20202011 = 0xFECBBDE5.
        EXPECT_EQ(e.number, static_cast<int32_t>(0xFECBBDE5u));
        EXPECT_EQ(e.description, "File Read error");
        EXPECT_EQ(e.source, "PelorObjXDB");
    }
    // The test accepts either outcome for the path and cleans up only if one was set.
    if (!path.empty()) fs::remove(path);
}

TEST(TemplateLoading, NoTemporaryFolderGivesAParseErrorWithAnEmptyPath) {
    const char* old = std::getenv("TMPDIR");
    // Copied because changing the variable may invalidate the pointer from getenv. Afterwards the
    // pointer only tells whether the variable was set at all, so that an unset one is unset again
    // rather than left empty.
    std::string saved = old ? old : "";
    corvalin::testing::TempDir dir;
    // Never created, so no temporary file can be made there.
    const fs::path gone = dir.path() / "gone";
    ::setenv("TMPDIR", gone.c_str(), 1);
    pugi::xml_document doc;
    std::string path = "x";
    try {
        LoadResponseTemplate(Edition::US, doc, path);
        FAIL() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.source, "PelorObjXDB");
        // The 12 characters are the length of " File Read: "; the description ending there means
        // that no path follows.
        EXPECT_EQ(e.description.substr(e.description.size() - 12), " File Read: ");
    }
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace corvalin::qbxml
