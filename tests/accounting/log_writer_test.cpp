/*
 * Tests the log writer against real files in temporary folders: the layout of a line, the cases in
 * which nothing is written, rotation by size, and several writers on one file. Entries go in
 * through LogWriter and are read back with ReadLines and Fields, so the format is checked as a
 * reader would meet it.
 */
#include "platform/accounting/log_writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/clock.h"
#include "tests/support/temp_dir.h"

namespace corvalin::accounting {
namespace {

// Gives the lines without their CR LF ending. A missing file gives an empty list, not an error.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Splits at tabs. std::getline yields no field after a final tab, so an entry with an empty
// description would count three fields instead of four.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

class ManualClockScope {
  public:
    explicit ManualClockScope(com::OleDate now) : clock_(std::make_shared<com::ManualClock>(now)) {
        com::SetDefaultClock(clock_);
    }
    ~ManualClockScope() { com::SetDefaultClock(nullptr); }

  private:
    std::shared_ptr<com::ManualClock> clock_;
};

// The configuration program reads the date from characters 1-10 and the time from
// characters 12-19 of the first field, then priority, source and description.
TEST(LogWriter, LineParsesBackAtTheFixedPositions) {
    testing::TempDir dir;
    ManualClockScope clock(com::OleDate::FromCivil(2010, 3, 15, 14, 25, 30));
    LogWriter writer;
    writer.SetSource("BackWorker");
    writer.SetFilePath(dir.file("Corvalin.Log").string());
    writer.Write(-1, "Populate Error: disk full");
    writer.Write(0, "line one\r\nline two\tand a tab");

    auto lines = ReadLines(dir.file("Corvalin.Log"));
    ASSERT_EQ(lines.size(), 2u);
    auto fields = Fields(lines[0]);
    ASSERT_EQ(fields.size(), 4u);
    // In "2010-03-15 14:25:30" the date is at offsets 0 to 9 and the time at 11 to 18, which are
    // characters 1-10 and 12-19 counted from one.
    EXPECT_EQ(fields[0].substr(0, 10), "2010-03-15");
    EXPECT_EQ(fields[0].substr(11, 8), "14:25:30");
    EXPECT_EQ(fields[1], "-1");
    EXPECT_EQ(fields[2], "BackWorker");
    EXPECT_EQ(fields[3], "Populate Error: disk full");
    // Line breaks and tabs inside a message cannot split the entry.
    auto second = Fields(lines[1]);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[3], "line one | line two | and a tab");
}

TEST(LogWriter, EmptyPathWritesNothingAndClearEmptiesTheFile) {
    testing::TempDir dir;
    LogWriter writer;
    writer.Write(0, "nowhere");  // no path: nothing, no failure
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    writer.SetFilePath(dir.file("a.log").string());
    writer.Write(0, "one");
    EXPECT_EQ(ReadLines(dir.file("a.log")).size(), 1u);
    writer.Clear();
    EXPECT_EQ(std::filesystem::file_size(dir.file("a.log")), 0u);
    writer.Write(0, "two");
    EXPECT_EQ(ReadLines(dir.file("a.log")).size(), 1u);
}

TEST(LogWriter, MissingFolderIsNotAnError) {
    testing::TempDir dir;
    LogWriter writer;
    writer.SetFilePath((dir.path() / "no" / "such" / "x.log").string());
    writer.Write(0, "lost quietly");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

TEST(LogWriter, RotatesToTheOldCopyBeyondMaxKB) {
    testing::TempDir dir;
    LogWriter writer;
    writer.SetFilePath(dir.file("r.log").string());
    writer.SetMaxKB(1);
    const std::string text(300, 'x');
    // Each entry is over 300 bytes, so four of them already pass the 1 KB limit and ten cannot
    // stay in one file.
    for (int i = 0; i < 10; ++i) writer.Write(0, text);
    EXPECT_TRUE(std::filesystem::exists(dir.file("r.log-old")));
    const size_t total =
        ReadLines(dir.file("r.log")).size() + ReadLines(dir.file("r.log-old")).size();
    EXPECT_LE(total, 10u);
    EXPECT_GE(total, 4u);  // the current file and its one older copy
    EXPECT_LE(std::filesystem::file_size(dir.file("r.log")), 2048u);
}

// Several writers on one file: every line arrives whole, none is lost.
TEST(LogWriter, TwoThreadsAndTwoProcessesLoseNoLine) {
    testing::TempDir dir;
    const std::string path = dir.file("shared.log").string();
    constexpr int kLines = 300;

    auto writeMany = [&](const std::string& who) {
        LogWriter writer;
        writer.SetSource(who);
        writer.SetFilePath(path);
        for (int i = 0; i < kLines; ++i) writer.Write(0, who + " " + std::to_string(i));
    };

    // The fork comes before the threads start: a child gets a copy of the calling thread only, and
    // a lock held by another thread at that moment would stay locked in it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        writeMany("child");
        // Ends the child here, without exit handlers and without returning into the test
        // framework, which would carry on running tests in a second process.
        _exit(0);
    }
    std::thread a(writeMany, "threadA");
    std::thread b(writeMany, "threadB");
    a.join();
    b.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));

    auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3u * kLines);
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        auto fields = Fields(line);
        ASSERT_EQ(fields.size(), 4u) << line;
        // rfind with position 0 tests for a prefix: source "threadA" must go with a description
        // such as "threadA 17", so parts of two entries cannot have been mixed.
        EXPECT_EQ(fields[3].rfind(fields[2] + " ", 0), 0u) << line;
        seen.insert(fields[3]);
    }
    // The 900 descriptions differ from one another, so 900 set members show that no line was
    // repeated in place of a lost one.
    EXPECT_EQ(seen.size(), 3u * kLines);
}

}  // namespace
}  // namespace corvalin::accounting
