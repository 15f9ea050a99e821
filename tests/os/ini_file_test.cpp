/*
 * Checks how INI text is parsed, edited and written back, and how INI files are loaded and changed
 * on disk. Text goes through FromText into an object that Set and Remove edit, and ToText must
 * give back untouched parts exactly as they were. Update runs a callback on the loaded content and
 * stores the result only if the callback returns normally. Loading leaves a missing file missing,
 * whereas GetIniValue creates it empty.
 */
#include "platform/os/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/com/com_error.h"
#include "tests/support/temp_dir.h"

namespace corvalin::os {
namespace {

namespace fs = std::filesystem;
using com::ComError;

// Binary mode keeps CR LF pairs as they are, which the comparisons of file style depend on.
std::string ReadPlain(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct GetCase {
    const char* name;
    const char* text;
    std::optional<std::string> expected;  // value of [Default] DataPath
};

TEST(IniFileTest, ReadsKeysByTheLineRules) {
    // The cases all ask for the same key. They pin down that a key must start its line and be
    // followed directly by "=", that the value is the rest of the line with its spaces, and that a
    // search goes on into a later section of the same name when the first one lacks the key.
    const GetCase cases[] = {
        {"names without case, value case kept", "[DEFAULT]\nDATAPATH=D:\\Sync\n", "D:\\Sync"},
        {"trailing backslash and CR", "[Default]\r\nDataPath=C:\\Data\\\r\n", "C:\\Data\\"},
        {"value not trimmed", "[Default]\nDataPath= a b \n", " a b "},
        {"empty value is present", "[Default]\nDataPath=\n", ""},
        {"space before equals", "[Default]\nDataPath =x\n", std::nullopt},
        {"space before key", "[Default]\n DataPath=x\n", std::nullopt},
        {"longer key", "[Default]\nDataPathX=x\n", std::nullopt},
        {"other section", "[Options]\nDataPath=x\n", std::nullopt},
        {"section ended by next", "[Default]\n[Options]\nDataPath=x\n", std::nullopt},
        {"spaced header not the section", "[Default] \nDataPath=x\n", std::nullopt},
        {"first match wins", "[Default]\nDataPath=1\nDataPath=2\n", "1"},
        {"later section of same name",
         "[Default]\nA=1\n[X]\nDataPath=no\n[default]\nDataPath=yes\n", "yes"},
        {"value holding brackets", "[Default]\nDataPath=D:\\[old]\\Data\n", "D:\\[old]\\Data"},
        {"no final line break", "[Default]\nDataPath=last", "last"},
        {"byte-order mark", "\xEF\xBB\xBF[Default]\nDataPath=bom\n", "bom"},
        {"empty file", "", std::nullopt},
    };
    for (const GetCase& c : cases) {
        // Comparing optionals keeps a missing key (nullopt) apart from a key with an empty value.
        EXPECT_EQ(IniFile::FromText(c.text).Get("Default", "DataPath"), c.expected) << c.name;
    }
}

TEST(IniFileTest, SetChangesOnlyWhatItMustAndKeepsTheFileStyle) {
    fs::path fixture = testing::SourceDir() / "tests/fixtures/os/Corvalin.ini";
    const std::string original = ReadPlain(fixture);
    IniFile ini = IniFile::FromText(original);
    // Without any change the text must come back byte for byte, comments and blank lines included.
    EXPECT_EQ(ini.ToText(), original);
    EXPECT_EQ(ini.GetValue("default", "datapath"), "D:\\Sync\\");

    ini.Set("DEFAULT", "datapath", "/srv/corvalin");  // the file's spelling of the key stays
    ini.Set("Default", "LogLevel", "2");              // after the last entry, before the blank
    // A section that is not there yet is added at the end, after a blank line and with the line
    // ending the file already uses.
    ini.Set("New", "Key", "v");
    EXPECT_EQ(ini.ToText(),
              "; Corvalin settings\r\n\r\n[Options]\r\nTrace=1\r\n\r\n[Default]\r\n"
              "DataPath=/srv/corvalin\r\n; kept comment\r\nLogLevel=2\r\n\r\n[Other]\r\n"
              "DataPath=elsewhere\r\n\r\n[New]\r\nKey=v\r\n");
    EXPECT_EQ(ini.GetValue("Other", "DataPath"), "elsewhere");

    EXPECT_TRUE(ini.Remove("default", "LOGLEVEL"));
    // The return value says whether there was an entry to remove, so a second call gives false.
    EXPECT_FALSE(ini.Remove("default", "LOGLEVEL"));
    EXPECT_FALSE(ini.Get("Default", "LogLevel"));

    IniFile empty;
    // An empty file has no style to follow: lines end in LF, and no blank line comes before the
    // first section.
    empty.Set("Default", "DataPath", "x");
    EXPECT_EQ(empty.ToText(), "[Default]\nDataPath=x\n");
}

TEST(IniFileTest, NamesAndValuesThatWouldBreakTheFileAreRefused) {
    IniFile ini;
    // Each name would be read back as something else: "]" ends the header early, a line break
    // splits the line, "=" ends the key too soon, and a key starting with "[" looks like a header.
    const std::pair<std::string, std::string> badNames[] = {
        {"Def]ault", "Key"}, {"Default\n", "Key"}, {"Default", ""},
        {"Default", "a=b"},  {"Default", "[x"},    {"Default", "k\r"},
    };
    for (const auto& [section, key] : badNames) {
        try {
            ini.Set(section, key, "v");
            // ADD_FAILURE does not leave the loop, so the remaining names are still tried.
            ADD_FAILURE() << section << "/" << key;
        } catch (const ComError& e) {
            EXPECT_EQ(e.number, com::err::kInvalidProcedureCall);
        }
    }
    // Stored as it is, this value would turn into two lines, the second one an entry b=c of its
    // own.
    EXPECT_THROW(ini.Set("Default", "DataPath", "a\nb=c"), ComError);
    // A refused Set leaves nothing behind, not even the header of the section it would have added.
    EXPECT_EQ(ini.ToText(), "");
}

TEST(IniFileTest, SaveLoadAndUpdateUnderTheLock) {
    testing::TempDir dir;
    fs::path path = dir.file("Corvalin.ini");
    EXPECT_EQ(IniFile::Load(path).ToText(), "");  // missing: empty, nothing created
    EXPECT_EQ(IniFile::Load(dir.file("none/Corvalin.ini")).ToText(), "");
    EXPECT_FALSE(fs::exists(path));

    IniFile ini;
    ini.Set("Default", "DataPath", "/data");
    ini.Save(path);
    EXPECT_EQ(IniFile::Load(path).GetValue("Default", "DataPath"), "/data");

    // The callback sees the content already on disk, so DataPath survives and Extra is added after
    // it.
    IniFile::Update(path, [](IniFile& f) { f.Set("Default", "Extra", "1"); });
    EXPECT_EQ(ReadPlain(path), "[Default]\nDataPath=/data\nExtra=1\n");

    EXPECT_THROW(IniFile::Update(path,
                                 [](IniFile& f) {
                                     // The change is made before the throw to show that it touches
                                     // only the copy in memory; the file must not get a half-done
                                     // update.
                                     f.Set("Default", "DataPath", "half");
                                     throw std::runtime_error("stop");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(ReadPlain(path), "[Default]\nDataPath=/data\nExtra=1\n");
}

// INI files are only ever replaced whole, so a reader takes no lock: the site's file, which
// any account may read and so lock, never holds up a program.
TEST(IniFileTest, LoadReadsAFileAnotherHolderKeepsLocked) {
    testing::TempDir dir;
    fs::path path = dir.file("Corvalin.ini");
    std::ofstream(path) << "[Default]\nDataPath=/site\n";
    // An flock lock belongs to the open file, not to the process, so this second descriptor can
    // play the other holder without a child process.
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    LockOptions once;
    // With one attempt, a Load that did ask for the lock would fail here.
    once.attempts = 1;
    EXPECT_EQ(IniFile::Load(path, once).GetValue("Default", "DataPath"), "/site");
    // The second file does not exist, so the value has to come from the locked one.
    const std::optional<IniSetting> layered =
        GetLayeredIniValue(path, dir.file("own/Corvalin.ini"), "Default", "DataPath", once);
    ASSERT_TRUE(layered);
    EXPECT_EQ(layered->value, "/site");
    ::close(held);
}

TEST(IniFileTest, GetIniValueCreatesAMissingFileEmpty) {
    testing::TempDir dir;
    fs::path path = dir.file("lib/Corvalin.ini");
    // Neither the folder nor the file exists yet: the call makes both and returns an empty value.
    EXPECT_EQ(GetIniValue(path, "Default", "DataPath"), "");
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    std::ofstream(path) << "[default]\ndatapath=/x\n";
    // The file is read again at each call, so a change made on disk in between is seen.
    EXPECT_EQ(GetIniValue(path, "Default", "DataPath"), "/x");
}

}  // namespace
}  // namespace corvalin::os
