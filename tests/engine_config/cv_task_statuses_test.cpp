/*
 * Checks how task run statuses are held in memory and kept in an XML file that several processes
 * may share. Entries come in through Add or Load, are looked up by name or by position, and reach
 * the disk through Save or Update, which reads, changes and writes the file as one step. To test
 * the sharing, Holder keeps the file open in a forked child, CountingClock stands in for the
 * default clock so that retry pauses can be counted, and a forked copy of the test races its
 * parent. Written files are compared as raw bytes or read back through a second collection on the
 * same path.
 */
#include "engine/config/cv_task_statuses.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/config/engine_state.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/os/exclusive_file.h"
#include "tests/engine_config/engine_test_env.h"

namespace corvalin::engine {
namespace {

namespace fs = std::filesystem;
using com::OleDate;
using testing::EngineEnv;
using testing::ReadBytes;
using testing::WriteBytes;

TEST(CVTaskStatusesTest, FixtureLoadsAndSavesBackByteForByte) {
    EngineEnv env;
    // Built without a path, the collection uses CVStatus.xml in the default data folder, which the
    // environment above provides.
    CVTaskStatuses statuses;
    EXPECT_EQ(statuses.StatusPath(), env.DefaultDataFolder() / "CVStatus.xml");
    const std::string fixture = testing::Fixture("status.xml");
    WriteBytes(statuses.StatusPath(), fixture);

    EXPECT_EQ(statuses.Load(), 0);
    ASSERT_EQ(statuses.Count(), 3);
    // The lookup ignores case: the fixture is asked for in lower case here, and positions further
    // down count from 1.
    const auto nightly = statuses.Item("nightly populate");
    ASSERT_NE(nightly, nullptr);
    EXPECT_EQ(nightly->LastRunStatus, "Success");
    EXPECT_EQ(nightly->LastRunTime, OleDate::FromCivil(2024, 3, 1, 2, 5, 9));
    EXPECT_EQ(nightly->NextRunTime, OleDate::FromCivil(2024, 3, 2, 2, 0, 0));
    EXPECT_EQ(statuses.Item(2)->Name, "Refresh & Co");
    EXPECT_EQ(statuses.Item(2)->LastRunStatus,
              "Failed: Cannot connect @ 10.0.0.1 \xE2\x80\x93 retry later");
    // A missing time is a default OleDate and a missing status an empty string, so callers can
    // tell "not set" without a separate flag.
    EXPECT_EQ(statuses.Item(2)->NextRunTime, OleDate());
    EXPECT_EQ(statuses.Item(3)->LastRunStatus, "");
    EXPECT_EQ(statuses.Item(3)->LastRunTime, OleDate());

    // With the fixture gone, the bytes compared below can only come from Save.
    fs::remove(statuses.StatusPath());
    EXPECT_EQ(statuses.Save(), 0);
    EXPECT_EQ(ReadBytes(statuses.StatusPath()), fixture);
}

// Asking for a missing entry gives null, by name, by position or for an empty name, so callers
// must check the pointer. Removing a missing entry throws, and so does adding "a" beside "A",
// because names differing only in case are the same key.
TEST(CVTaskStatusesTest, MissingEntriesGiveNothing) {
    CVTaskStatuses statuses(fs::path("/nonexistent/CVStatus.xml"));
    statuses.Add("A");
    EXPECT_FALSE(statuses.ItemExists("B"));
    EXPECT_EQ(statuses.Item("B"), nullptr);
    EXPECT_EQ(statuses.Item(2L), nullptr);
    EXPECT_EQ(statuses.Item(""), nullptr);
    EXPECT_THROW(statuses.Remove("B"), com::ComError);
    EXPECT_THROW(statuses.Add("a"), com::ComError);
}

TEST(CVTaskStatusesTest, WhatLoadMakesOfTheFile) {
    corvalin::testing::TempDir dir;
    const fs::path path = dir.file("CVStatus.xml");
    CVTaskStatuses statuses(path);
    statuses.Add("Kept");

    // No file yet: the collection stays as it is.
    EXPECT_EQ(statuses.Load(), 0);
    EXPECT_TRUE(statuses.ItemExists("Kept"));

    // Text that is not XML: no entries.
    for (const std::string text : {"", "<CorvalinStatus><TaskStatus Name=\"A\">"}) {
        WriteBytes(path, text);
        // An entry is put in before each Load so that a count of 0 shows that Load emptied the
        // collection. The second Add of "Again" does not collide, because the first pass has
        // already cleared it.
        statuses.Add("Again");
        EXPECT_EQ(statuses.Load(), 0);
        EXPECT_EQ(statuses.Count(), 0) << text;
    }

    // Any root name; the first attribute names the entry; a declaration or comment before
    // the root is no harm.
    WriteBytes(path,
               "<?xml version=\"1.0\"?>\r\n<!-- written by hand -->\r\n<Status>"
               "<TaskStatus Task=\"X\"><LastRunStatus>Running</LastRunStatus>"
               "<Other>ignored</Other></TaskStatus></Status>");
    statuses.Load();
    // The unknown element Other is skipped without harm to the entry around it.
    ASSERT_EQ(statuses.Count(), 1);
    EXPECT_EQ(statuses.Item("X")->LastRunStatus, "Running");

    // A duplicate name is raised.
    WriteBytes(path,
               "<CorvalinStatus><TaskStatus Name=\"A\"/><TaskStatus Name=\"a\"/></CorvalinStatus>");
    // A try block is used instead of EXPECT_THROW because the error number matters: "A" and "a"
    // must fail as a key already in use.
    try {
        statuses.Load();
        FAIL();
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kKeyAlreadyExists);
    }
}

// One damaged date must not stop every task: the entry is passed over (said once in the
// log, however often the file is read) and the other entries are kept.
TEST(CVTaskStatusesTest, AnEntryWithAnUnreadableDateIsPassedOverOnce) {
    EngineEnv env;
    CVTaskStatuses statuses;
    WriteBytes(statuses.StatusPath(),
               "<CorvalinStatus Version=\"1.0\">"
               "<TaskStatus Name=\"Damaged\"><LastRunStatus>Success</LastRunStatus>"
               "<LastRunTime>not a date</LastRunTime></TaskStatus>"
               "<TaskStatus Name=\"Good\"><LastRunStatus>Success</LastRunStatus>"
               "<LastRunTime>3/1/2024 2:05:09 AM</LastRunTime></TaskStatus>"
               "</CorvalinStatus>");
    // Three reads of the same damaged file must give the same result each time and add no further
    // line to the log.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_THROW(statuses.Load());
        EXPECT_EQ(statuses.Count(), 1);
        EXPECT_FALSE(statuses.ItemExists("Damaged"));
        ASSERT_TRUE(statuses.ItemExists("Good"));
        EXPECT_EQ(statuses.Item("Good")->LastRunTime, OleDate::FromCivil(2024, 3, 1, 2, 5, 9));
    }
    const std::string log = ReadBytes(EngineState().gLogPath);
    const std::string line = "Task status of 'Damaged' passed over";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // Searching again from one character past the first hit finds a second message if there is
    // one.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
}

// CVTasks refuses blank names and names with control characters, so statuses under such names
// could belong to no task. They are dropped while the entry after them is still read.
TEST(CVTaskStatusesTest, AnEntryNoTaskCanOwnIsPassedOverAndTheRestLoads) {
    EngineEnv env;
    CVTaskStatuses statuses;
    WriteBytes(statuses.StatusPath(),
               "<CorvalinStatus Version=\"1.0\">"
               "<TaskStatus Name=\"Ctl&#1;Name\"><LastRunStatus>Success</LastRunStatus>"
               "</TaskStatus><TaskStatus Name=\"  \"></TaskStatus>"
               "<TaskStatus Name=\"Good\"><LastRunStatus>Success</LastRunStatus>"
               "</TaskStatus></CorvalinStatus>");
    ASSERT_NO_THROW(statuses.Load());
    EXPECT_EQ(statuses.Count(), 1);
    EXPECT_TRUE(statuses.ItemExists("Good"));
}

TEST(CVTaskStatusesTest, LineBreaksInAStatusSurvive) {
    corvalin::testing::TempDir dir;
    CVTaskStatuses statuses(dir.file("CVStatus.xml"));
    statuses.Add("T")->LastRunStatus = "Failed: first line\r\nsecond line";
    statuses.Save();
    CVTaskStatuses back(dir.file("CVStatus.xml"));
    back.Load();
    // An XML parser turns CR LF into a single LF, so the break survives but its two characters
    // come back as one.
    EXPECT_EQ(back.Item("T")->LastRunStatus, "Failed: first line\nsecond line");
}

// Holds the file in another process until told to let go.
class Holder {
  public:
    // Returns once the child has reported that it holds the file, so a test may count on the lock
    // from the next statement on. Two pipes are needed, one for each direction: "L" comes back
    // when the file is open, and a byte sent the other way ends the hold.
    explicit Holder(const fs::path& path) {
        if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            char c = 0;
            {
                // The inner block closes the file before _exit, which runs no destructors. The
                // child must leave through _exit so that it does not go on running the tests of
                // its parent.
                auto held = os::ExclusiveFile::Open(path, os::AccessMode::Write);
                if (::write(toParent_[1], "L", 1) != 1) ::_exit(2);
                // Blocks here, with the file still open, until Release writes its byte.
                if (::read(toChild_[0], &c, 1) != 1) ::_exit(3);
            }
            ::_exit(0);
        }
        char c = 0;
        EXPECT_EQ(::read(toParent_[0], &c, 1), 1);
    }
    // Waits for the child to end, so the file is free once this returns. The flag makes a second
    // call do nothing, which the destructor relies on after a test has released the hold itself.
    void Release() {
        if (released_) return;
        released_ = true;
        EXPECT_EQ(::write(toChild_[1], "x", 1), 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ~Holder() {
        Release();
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) ::close(fd);
    }

  private:
    pid_t pid_ = -1;
    int toChild_[2]{};
    int toParent_[2]{};
    bool released_ = false;
};

// A clock whose sleeps count the retries and pass at once.
class CountingClock : public com::ManualClock {
  public:
    // Counts first, then passes the pause on to the manual clock, so no real time is spent
    // waiting.
    void SleepFor(std::chrono::milliseconds d) override {
        ++sleeps;
        total += d;
        ManualClock::SleepFor(d);
    }
    int sleeps = 0;
    std::chrono::milliseconds total{0};
};

TEST(CVTaskStatusesTest, AFileHeldByAnotherProcessFailsWith70AfterTwentyAttempts) {
    corvalin::testing::TempDir dir;
    const fs::path path = dir.file("CVStatus.xml");
    CVTaskStatuses before(path);
    before.Add("Old")->LastRunStatus = "Success";
    before.Save();
    const std::string oldText = ReadBytes(path);

    auto clock = std::make_shared<CountingClock>();
    // The default clock is shared by the whole process, so it is put back after the block, before
    // later tests need real pauses.
    com::SetDefaultClock(clock);
    {
        Holder holder(path);
        CVTaskStatuses statuses(path);
        statuses.Add("New");
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                if (attempt == 0) statuses.Save();
                if (attempt == 1) statuses.Load();
                // Even a change that does nothing fails, because Update needs the file before it
                // calls the function.
                if (attempt == 2) statuses.Update([](CVTaskStatuses&) {});
                ADD_FAILURE() << "attempt " << attempt << " got through";
            } catch (const com::ComError& e) {
                EXPECT_EQ(e.number, com::err::kPermissionDenied);
            }
        }
        // Twenty attempts have 19 pauses between them. Three operations make 57 pauses of 100 ms,
        // 5700 ms in total.
        EXPECT_EQ(clock->sleeps, 3 * 19);
        EXPECT_EQ(clock->total, std::chrono::milliseconds(3 * 19 * 100));
    }
    com::SetDefaultClock(nullptr);
    // Read after the holder has let go. The text must still be the one with "Old": a failed Save
    // may not leave "New" or a half-written file behind.
    EXPECT_EQ(ReadBytes(path), oldText);
}

TEST(CVTaskStatusesTest, AWriterWaitsForAShortHold) {
    corvalin::testing::TempDir dir;
    const fs::path path = dir.file("CVStatus.xml");
    Holder holder(path);
    std::thread release([&] {
        // The 300 ms hold is well inside the 1900 ms that 19 pauses of 100 ms add up to, so Save
        // must get through on a later attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.Release();
    });
    CVTaskStatuses statuses(path);
    statuses.Add("T")->LastRunStatus = "Success";
    EXPECT_NO_THROW(statuses.Save());
    // Joined before holder goes out of scope, since the thread uses it and its destructor looks at
    // the same released flag.
    release.join();
    CVTaskStatuses back(path);
    back.Load();
    EXPECT_EQ(back.Item("T")->LastRunStatus, "Success");
}

// Each process counts its own entry and a shared one up, 100 times, each time through a
// fresh read-change-write; the counts at the end show whether an update was lost.
void CountUp(const fs::path& path, const std::string& own, int times) {
    for (int i = 0; i < times; ++i) {
        CVTaskStatuses statuses(path);
        // The function sees the entries just read from the file, so the counts include what the
        // other process wrote before.
        statuses.Update([&](CVTaskStatuses& s) {
            for (const std::string& name : {own, std::string("Shared")}) {
                auto entry = s.Item(name);
                if (!entry) entry = s.Add(name);
                // A new entry has an empty status and counts as 0, so the first round stores "1".
                const int count =
                    entry->LastRunStatus.empty() ? 0 : std::stoi(entry->LastRunStatus);
                entry->LastRunStatus = std::to_string(count + 1);
                // The remainder keeps the seconds within 0 to 59: a count of 61 gives second 1.
                entry->LastRunTime = OleDate::FromCivil(2024, 1, 1, 0, 0, count % 60);
            }
        });
    }
}

TEST(CVTaskStatusesTest, TwoProcessesUpdatingLoseNoUpdate) {
    corvalin::testing::TempDir dir;
    const fs::path path = dir.file("CVStatus.xml");
    constexpr int kTimes = 100;
    // Both processes start counting at the same moment, so their updates interleave.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    if (child == 0) {
        char c = 0;
        // The child waits here until the parent writes its byte after the fork.
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        // An exception must not leave the child's branch, or it would unwind into the test
        // framework. It becomes exit code 1, which the parent checks.
        try {
            CountUp(path, "Child", kTimes);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    CountUp(path, "Parent", kTimes);
    ::close(go[0]);
    ::close(go[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    CVTaskStatuses statuses(path);
    statuses.Load();
    ASSERT_EQ(statuses.Count(), 3);
    EXPECT_EQ(statuses.Item("Parent")->LastRunStatus, std::to_string(kTimes));
    EXPECT_EQ(statuses.Item("Child")->LastRunStatus, std::to_string(kTimes));
    // Both processes raise this entry 100 times, so it must reach 200. If one wrote over a count
    // the other had just stored, the sum would fall short.
    EXPECT_EQ(statuses.Item("Shared")->LastRunStatus, std::to_string(2 * kTimes));
}

TEST(CVTaskStatusesTest, AFailedChangeLeavesTheFileAsItWas) {
    corvalin::testing::TempDir dir;
    const fs::path path = dir.file("CVStatus.xml");
    CVTaskStatuses statuses(path);
    statuses.Add("A");
    statuses.Save();
    const std::string before = ReadBytes(path);
    // Adding "a" beside "A" throws inside the function. The error must reach the caller and
    // nothing may be written.
    EXPECT_THROW(statuses.Update([](CVTaskStatuses& s) { s.Add("a"); }), com::ComError);
    EXPECT_EQ(ReadBytes(path), before);
}

}  // namespace
}  // namespace corvalin::engine
