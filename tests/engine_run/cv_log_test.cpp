// Extension logs: file names, line format, the size limit and its "-old" copy, copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/run/cv_log.h"
#include "engine/run/cv_logs.h"
#include "platform/com/com_error.h"
#include "tests/engine_run/run_test_support.h"

namespace corvalin::engine {
namespace {

namespace fs = std::filesystem;
using testing::RunEnv;

// Binary mode keeps CR LF as written, so tests can compare line ends exactly. A file that can't be
// opened reads as an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CvLogTest : public ::testing::Test {
  protected:
    fs::path Folder() const { return env_.CommonData() / "Dravenhollow" / "Corvalin" / "Logs"; }
    RunEnv env_;
};

TEST_F(CvLogTest, NameIsCleanedAndTheFileMadeWithoutEmptyingOne) {
    cvLog log;
    EXPECT_EQ(log.Path(), "");
    // Each forbidden character becomes one space and nothing is collapsed: ": " and the pair ?"
    // both leave two spaces in the name.
    log.SetName("FTP: a/b*c?\"d<e>f|g\\h");
    EXPECT_EQ(log.Name(), "FTP  a b c  d e f g h");
    EXPECT_EQ(fs::path(log.Path()), Folder() / "FTP  a b c  d e f g h.Log");
    ASSERT_TRUE(fs::exists(log.Path()));
    EXPECT_EQ(fs::file_size(log.Path()), 0u);
    log.LogEntry(cvLogEntryInfo, 0, "kept", "T");

    // A second object with the same name must reuse the file; were it truncated on SetName, "kept"
    // would be gone.
    cvLog again;
    again.SetName("FTP: a/b*c?\"d<e>f|g\\h");
    EXPECT_EQ(again.Path(), log.Path());
    EXPECT_NE(Read(log.Path()).find("kept"), std::string::npos);
}

TEST_F(CvLogTest, EntryLineFormat) {
    env_.clock().SetNow(com::OleDate::FromCivil(2025, 3, 5, 7, 8, 9));
    cvLog log;
    log.SetName("Fmt");
    // The type is written as a number, here 2 for an error. CR and LF are each replaced by " | ",
    // so "\r\n" gives " |  | " and a lone "\n" gives " | ", which keeps an entry on one line.
    log.LogEntry(cvLogEntryError, -42, "first\r\nsecond\nthird", "Task A");
    EXPECT_EQ(Read(log.Path()),
              "2025-03-05 07:08:09\t2\t-42\tTask A\tfirst |  | second | third\r\n");
}

TEST_F(CvLogTest, WithoutANameNothingIsWritten) {
    cvLog log;
    log.LogEntry(cvLogEntryInfo, 0, "lost", "T");
    EXPECT_TRUE(log.Clear().IsEmpty());
    EXPECT_EQ(log.SaveAs((env_.Root() / "copy.log").string()), "");
    // ".Log" is the file an empty name would lead to.
    EXPECT_FALSE(fs::exists(Folder() / ".Log"));
}

TEST_F(CvLogTest, TheEntryPastTheLimitIsMovedAsideWithTheFile) {
    cvLog log;
    log.SetName("Small");
    // One KB counts as 1000 bytes here. An entry below takes about 128 bytes, so seven make 896
    // and the eighth, numbered 7, reaches 1024 and triggers the move.
    log.SetMaxKB(1);
    const std::string old = log.Path() + "-old";
    std::ofstream(old) << "an older copy";
    const std::string text(100, 'x');
    int written = 0;
    while (fs::exists(log.Path()) && fs::file_size(log.Path()) <= 1000) {
        log.LogEntry(cvLogEntryInfo, written, text, "S");
        ++written;
        // Stops the loop if entries never make the file grow.
        ASSERT_LT(written, 20);
    }
    // The entry that went past 1000 bytes is in the moved file, which replaced the old one.
    EXPECT_FALSE(fs::exists(log.Path()));
    const std::string moved = Read(old);
    EXPECT_GT(moved.size(), 1000u);
    // The counter was raised after the last write, so that entry carries written - 1.
    EXPECT_NE(moved.find("\t" + std::to_string(written - 1) + "\tS\t"), std::string::npos);
    EXPECT_EQ(moved.find("an older copy"), std::string::npos);

    log.LogEntry(cvLogEntryWarning, 99, "fresh", "S");
    const std::string fresh = Read(log.Path());
    EXPECT_NE(fresh.find("\t1\t99\tS\tfresh\r\n"), std::string::npos);
    EXPECT_EQ(fresh.find("xxxx"), std::string::npos);
}

TEST_F(CvLogTest, ClearAndSaveAs) {
    cvLog log;
    log.SetName("Copy");
    log.LogEntry(cvLogEntryInfo, 1, "one", "S");
    log.LogEntry(cvLogEntryInfo, 2, "two", "S");
    // The test makes neither folder, so SaveAs has to create both.
    const fs::path target = env_.Root() / "new" / "folder" / "copy.txt";
    EXPECT_EQ(log.SaveAs(target.string()), target.string());
    EXPECT_EQ(Read(target), Read(log.Path()));
    // An older file is replaced, and lines ending in a bare LF come back with CR LF.
    std::ofstream(log.Path(), std::ios::binary | std::ios::trunc) << "a\nb";
    EXPECT_EQ(log.SaveAs(target.string()), target.string());
    EXPECT_EQ(Read(target), "a\r\nb\r\n");

    log.Clear();
    EXPECT_EQ(fs::file_size(log.Path()), 0u);
    // Clear leaves an empty file behind, whereas a missing source makes SaveAs return an empty
    // path.
    fs::remove(log.Path());
    EXPECT_EQ(log.SaveAs(target.string()), "");
}

TEST_F(CvLogTest, LogCollectionIsKeyedByTheCleanedName) {
    CVLogs logs;
    auto log = logs.Add("Per:Task");
    EXPECT_EQ(logs.Count(), 1);
    // Lookup ignores case but does not clean its argument, so "per task" is found and "Per:Task"
    // is not. Numeric positions start at 1.
    EXPECT_EQ(logs.Item("per task"), log);
    EXPECT_EQ(logs.Item(1L), log);
    EXPECT_TRUE(logs.ItemExists("PER TASK"));
    EXPECT_FALSE(logs.ItemExists("Per:Task"));
    EXPECT_FALSE(logs.ItemExists(2L));
    try {
        // "Per:Task" was stored as "Per Task", so this clean name collides with it.
        logs.Add("Per Task");
        ADD_FAILURE() << "a second log of one name was added";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kKeyAlreadyExists);
    }
    logs.Remove("Per Task");
    EXPECT_EQ(logs.Count(), 0);
}

}  // namespace
}  // namespace corvalin::engine
