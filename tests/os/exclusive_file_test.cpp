/*
 * Checks that an exclusively opened file shuts out other processes and other openers in the same
 * process, that waiting ends after the right number of attempts, and that writes replace the file
 * whole. A forked child plays the other holder, while a fake clock stands in for the waits, so
 * retry limits are tested without real delay. The clock's hook runs inside the wait of Open, which
 * lets a test free or replace the file at an exact attempt. Results are read back through plain
 * streams, which take no lock and so work while a file is held.
 */
#include "platform/os/exclusive_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "tests/support/temp_dir.h"

namespace corvalin::os {
namespace {

namespace fs = std::filesystem;
using com::ComError;

// A clock whose sleeps return at once; each sleep is counted and may run a hook (used to
// let the other holder go at a chosen attempt).
class CountingClock : public com::Clock {
  public:
    com::OleDate Now() override { return com::OleDate(45000.0); }
    // Time stands still on this clock, so the tests measure waiting by the number and the sum of
    // the sleeps.
    std::chrono::steady_clock::time_point Steady() override { return {}; }
    void SleepFor(std::chrono::milliseconds d) override {
        // Counted before the hook runs, so the hook sees 1 at the first sleep.
        ++sleeps;
        slept += d;
        if (onSleep) onSleep(sleeps);
    }
    int sleeps = 0;
    std::chrono::milliseconds slept{0};
    // May stay empty, in which case a sleep is only counted.
    std::function<void(int)> onSleep;
};

// Reads raw bytes without asking for the lock. A missing file also gives an empty string, so a
// test that cares about the difference must check that the file exists.
std::string ReadPlain(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WritePlain(const fs::path& p, const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the function returns.
    std::ofstream(p, std::ios::binary) << text;
}

// Another process holding the file: the child locks it, says so, and lets go when told.
class HolderProcess {
  public:
    // Returns only after the child has reported its lock, so a test can count on the file being
    // held from the next line on. Both pipes must exist before the fork for the two processes to
    // share them.
    explicit HolderProcess(const fs::path& path) {
        if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            char c = 0;
            {
                // The inner block lets the lock go before "R" is sent, so the parent never hears
                // of a release that has not happened yet.
                ExclusiveFile held = ExclusiveFile::Open(path, AccessMode::Write);
                // Each failing step has its own exit code, 2 to 4. The child leaves by _exit,
                // which skips the exit handlers and the buffered output it inherited from the test
                // program.
                if (::write(toParent_[1], "L", 1) != 1) ::_exit(2);
                // Blocks here, with the lock held, until Release writes a byte.
                if (::read(toChild_[0], &c, 1) != 1) ::_exit(3);
            }
            if (::write(toParent_[1], "R", 1) != 1) ::_exit(4);
            ::_exit(0);
        }
        char c = 0;
        EXPECT_EQ(::read(toParent_[0], &c, 1), 1);
        EXPECT_EQ(c, 'L');
    }
    void Release() {
        // The destructor calls this too. Without the flag a second call would wait for an "R" that
        // the finished child cannot send; the parent's own copy of the write end keeps the pipe
        // from reporting its end.
        if (released_) return;
        released_ = true;
        char c = 0;
        EXPECT_EQ(::write(toChild_[1], "x", 1), 1);
        // Waiting for the answer makes the release complete on return, so the next attempt to open
        // finds the file free.
        EXPECT_EQ(::read(toParent_[0], &c, 1), 1);
        EXPECT_EQ(c, 'R');
    }
    ~HolderProcess() {
        // Must come before waitpid, which would otherwise wait for a child that is itself waiting
        // for the word to let go.
        Release();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) ::close(fd);
    }

  private:
    pid_t pid_ = -1;
    // As pipe fills them, index 0 is the end to read from and index 1 the end to write to.
    int toChild_[2]{};
    int toParent_[2]{};
    bool released_ = false;
};

TEST(ExclusiveFileTest, MissingFileForReadFailsAtOnceWith53AndMissingFolderWith76) {
    testing::TempDir dir;
    CountingClock clock;
    LockOptions options;
    options.clock = &clock;
    try {
        ExclusiveFile::Open(dir.file("CVStatus.xml"), AccessMode::Read, options);
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number, com::err::kFileNotFound);
        EXPECT_NE(e.description.find("CVStatus.xml"), std::string::npos);
    }
    // Waiting cannot help when the file is not there, so the error has to come without a single
    // sleep.
    EXPECT_EQ(clock.sleeps, 0);
    try {
        ExclusiveFile::Open(dir.file("no/such/folder/x.xml"), AccessMode::Write, options);
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number, com::err::kPathNotFound);
    }
    // Opening for writing may create a file but must not create the folders above it.
    EXPECT_FALSE(fs::exists(dir.file("no")));
}

TEST(ExclusiveFileTest, FileHeldByAnotherProcessFailsWith70AfterTwentyAttempts) {
    testing::TempDir dir;
    fs::path path = dir.file("CVConfig.xml");
    WritePlain(path, "<a/>");
    HolderProcess holder(path);
    for (AccessMode mode : {AccessMode::Read, AccessMode::Write}) {
        // A new clock for each mode, so the counts of the read do not carry over into those of the
        // write.
        CountingClock clock;
        LockOptions options;
        options.clock = &clock;
        try {
            ExclusiveFile::Open(path, mode, options);
            FAIL() << "no error";
        } catch (const ComError& e) {
            EXPECT_EQ(e.number, com::err::kPermissionDenied);
        }
        EXPECT_EQ(clock.sleeps, 19);  // 20 attempts, a wait between each two
        // The 19 default waits of 100 ms add up to 1900 ms.
        EXPECT_EQ(clock.slept, std::chrono::milliseconds(1900));
    }
    // The holder still has its lock here; the plain read shows that the refused openers did not
    // alter the content.
    EXPECT_EQ(ReadPlain(path), "<a/>");
}

// Writers that keep taking turns replace the file each time; a poller that keeps missing the
// gaps between them waits on instead of calling a busy file a held one.
TEST(ExclusiveFileTest, AWaiterOutlastsWritersThatKeepTakingTurns) {
    testing::TempDir dir;
    fs::path path = dir.file("CVStatus.xml");
    WritePlain(path, "<a/>");
    auto holder = std::make_unique<HolderProcess>(path);
    constexpr int kTurns = 50;  // well past the 20 attempts one holder is given
    CountingClock clock;
    // Each sleep ends one holder, puts a new file at the path and starts a holder on that one. The
    // waiter thus meets a different file at each attempt and must not count these towards the
    // limit meant for a single holder.
    clock.onSleep = [&](int sleeps) {
        holder.reset();
        // Checked after the holder has gone, so the last sleep leaves the file free and the next
        // attempt gets it.
        if (sleeps >= kTurns) return;
        const fs::path next = dir.file("next.xml");
        WritePlain(next, "<turn" + std::to_string(sleeps) + "/>");
        // The rename swaps in a finished file under the same path, which is how a real writer's
        // turn looks to a waiter.
        fs::rename(next, path);
        holder = std::make_unique<HolderProcess>(path);
    };
    LockOptions options;
    options.clock = &clock;
    ExclusiveFile file = ExclusiveFile::Open(path, AccessMode::Write, options);
    EXPECT_EQ(clock.sleeps, kTurns);
    // The hook returns early at sleep 50, so the last text was written at sleep 49. Reading it
    // also shows that the waiter ended up with the current file.
    EXPECT_EQ(ReadPlain(path), "<turn" + std::to_string(kTurns - 1) + "/>");
}

TEST(ExclusiveFileTest, OpenWaitsForTheHolderAndSucceedsOnceReleased) {
    testing::TempDir dir;
    fs::path path = dir.file("CVConfig.xml");
    WritePlain(path, "before");
    HolderProcess holder(path);
    CountingClock clock;
    clock.onSleep = [&](int n) {
        // The release comes during the tenth sleep, so the eleventh attempt succeeds, well inside
        // the limit of 20.
        if (n == 10) holder.Release();
    };
    LockOptions options;
    options.clock = &clock;
    ExclusiveFile file = ExclusiveFile::Open(path, AccessMode::Write, options);
    EXPECT_EQ(clock.sleeps, 10);
    // A file opened for writing can be read through the same object, as a read-change-write needs.
    EXPECT_EQ(file.ReadAll(), "before");
    file.WriteAll("after");
    file.Close();
    EXPECT_EQ(ReadPlain(path), "after");
}

TEST(ExclusiveFileTest, TwoOpenersInOneProcessExcludeEachOther) {
    testing::TempDir dir;
    fs::path path = dir.file("CVStatus.xml");
    // The file does not exist yet: opening for writing creates it.
    ExclusiveFile first = ExclusiveFile::Open(path, AccessMode::Write);
    CountingClock clock;
    LockOptions options;
    options.clock = &clock;
    options.attempts = 3;
    // POSIX record locks belong to the whole process and would let this second opener in, so the
    // exclusion must work per opener.
    EXPECT_THROW(ExclusiveFile::Open(path, AccessMode::Read, options), ComError);
    first.Close();
    EXPECT_NO_THROW(ExclusiveFile::Open(path, AccessMode::Read, options));
}

TEST(ExclusiveFileTest, WriteReplacesWholeFileKeepsModeAndLeavesNoTemporaryFile) {
    testing::TempDir dir;
    fs::path path = dir.file("Corvalin.ini");
    // The old text is longer than the new one, so a write over it in place would leave a tail that
    // the comparison below would show.
    WritePlain(path, "a much longer old content than the new one\n");
    ::chmod(path.c_str(), 0640);
    {
        ExclusiveFile file = ExclusiveFile::Open(path, AccessMode::Write);
        file.WriteAll("new\n");
        // The lock moves to the new file: another opener still waits.
        LockOptions quick;
        // A single attempt fails at once, without a wait on the real clock.
        quick.attempts = 1;
        EXPECT_THROW(ExclusiveFile::Open(path, AccessMode::Read, quick), ComError);
        // A second write through the same object must work although the first one put a new file
        // at the path.
        file.WriteAll("newer\n");
    }
    EXPECT_EQ(ReadPlain(path), "newer\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Exactly one directory entry may remain, so a leftover temporary file under any name is
    // caught.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ExclusiveFileTest, WritingAFileOpenedForReadIsRefused) {
    testing::TempDir dir;
    fs::path path = dir.file("x.xml");
    WritePlain(path, "keep");
    ExclusiveFile file = ExclusiveFile::Open(path, AccessMode::Read);
    try {
        // The refusal comes as an error and not as a silent no-op, and the file keeps its text.
        file.WriteAll("lost");
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number, err::kBadFileMode);
    }
    EXPECT_EQ(ReadPlain(path), "keep");
}

TEST(ExclusiveFileTest, FailedChangeLeavesTheFileUntouched) {
    testing::TempDir dir;
    fs::path path = dir.file("CVConfig.xml");
    WritePlain(path, "<CorvalinConfig broken");
    // The callback gets the raw text, parsed or not. An exception from it passes through to the
    // caller and nothing is written.
    EXPECT_THROW(UpdateFileExclusive(path,
                                     [](const std::string&) -> std::optional<std::string> {
                                         throw std::runtime_error("does not parse");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(ReadPlain(path), "<CorvalinConfig broken");
    // Returning nullopt is the normal way to say that no change is wanted.
    UpdateFileExclusive(path, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(ReadPlain(path), "<CorvalinConfig broken");
}

// Read-change-write of a counter from several writers: a lost update (a writer reading a
// file another replaced while it waited) shows as a smaller total.
void IncrementCounter(const fs::path& path, int times) {
    LockOptions patient;
    // Four writers compete for one file, so the default number of attempts could run out. These
    // waits are real, since no fake clock is set, and are therefore kept to a millisecond.
    patient.attempts = 100000;
    patient.delay = std::chrono::milliseconds(1);
    for (int i = 0; i < times; ++i) {
        UpdateFileExclusive(
            path,
            [](const std::string& current) {
                // A file that does not exist yet arrives as empty text and counts as 0, so the
                // first writer stores "1".
                return std::to_string((current.empty() ? 0 : std::stoi(current)) + 1);
            },
            patient);
    }
}

TEST(ExclusiveFileTest, ConcurrentReadChangeWriteLosesNoUpdate) {
    testing::TempDir dir;
    fs::path path = dir.file("counter");
    constexpr int kTimes = 40;
    std::vector<pid_t> children;
    // The children are forked before any thread starts: a fork copies only the calling thread, and
    // a mutex held by another thread would stay locked in the child.
    for (int p = 0; p < 2; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // Nothing may escape here, or the child would unwind into the test runner and carry on
            // as a second copy of it.
            try {
                IncrementCounter(path, kTimes);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) threads.emplace_back([&] { IncrementCounter(path, kTimes); });
    for (auto& t : threads) t.join();
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Two processes and two threads make four writers of 40 steps each, so the total must be 160.
    EXPECT_EQ(ReadFileExclusive(path), std::to_string(4 * kTimes));
}

TEST(ExclusiveFileTest, AtomicWriteCreatesAndReplaces) {
    testing::TempDir dir;
    fs::path path = dir.file("MemorizedReports.xml");
    WriteFileAtomic(path, "one");
    EXPECT_EQ(ReadPlain(path), "one");
    // Empty text is a valid content: the file stays, with nothing in it.
    WriteFileAtomic(path, "");
    EXPECT_EQ(ReadPlain(path), "");
    EXPECT_THROW(WriteFileAtomic(dir.file("missing/x"), "y"), ComError);
}

// The programs' files hold company data: a file made here is the user's alone, unless the
// caller places a file the user shares as they like; a file that was there keeps its mode.
TEST(ExclusiveFileTest, FilesMadeHereAreTheUsersAlone) {
    testing::TempDir dir;
    // The mask is fixed so the expected modes do not depend on who runs the test: a file made by
    // the mask gets 0666 without 022, which is 0644. It belongs to the whole process, so the old
    // one is put back at the end.
    const mode_t mask = ::umask(022);
    // One way of writing a file, and the mode a file it creates must have.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
        mode_t made;
    } cases[] = {
        {"exclusive", [](const fs::path& p) { WriteFileExclusive(p, "x"); }, 0600},
        {"update",
         [](const fs::path& p) { UpdateFileExclusive(p, [](const std::string&) { return "x"; }); },
         0600},
        {"opened", [](const fs::path& p) { ExclusiveFile::Open(p, AccessMode::Write); }, 0600},
        {"atomic", [](const fs::path& p) { WriteFileAtomic(p, "x"); }, 0600},
        {"shared",
         [](const fs::path& p) { WriteFileAtomic(p, "x", kDefaultSource, NewFileAccess::ByUmask); },
         0644},
    };
    for (const Case& c : cases) {
        const fs::path made = dir.file(std::string(c.name) + ".new");
        c.write(made);
        const fs::path kept = dir.file(std::string(c.name) + ".old");
        WritePlain(kept, "old");
        ::chmod(kept.c_str(), 0640);
        // The old file has mode 0640, which differs from both 0600 and 0644, so a write that
        // applied either default to an existing file would show.
        c.write(kept);
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 0777, c.made) << c.name;
        ASSERT_EQ(::stat(kept.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0640u) << c.name;
    }
    ::umask(mask);
}

// A file this process may not write is only ever read here: a lock another holder keeps on
// it does not stop the read. (Root may write any file; the runner tests drop that right.)
TEST(ExclusiveFileTest, AFileThatMayOnlyBeReadIsReadWhateverLockItHolds) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
    testing::TempDir dir;
    fs::path path = dir.file("CVStatus.xml");
    WritePlain(path, "<held/>");
    ::chmod(path.c_str(), 0444);
    HolderProcess holder(path);
    CountingClock clock;
    LockOptions options;
    options.clock = &clock;
    // Reading a held file that this process may write waits and fails, as the earlier test shows;
    // here the read must succeed at the first attempt.
    EXPECT_EQ(ExclusiveFile::Open(path, AccessMode::Read, options).ReadAll(), "<held/>");
    EXPECT_EQ(clock.sleeps, 0);
}

}  // namespace
}  // namespace corvalin::os
