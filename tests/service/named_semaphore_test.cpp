/*
 * Exercises a counting semaphore that several holders share by name and that is backed by a file
 * under the data folder. The fixture sets the IPC namespace and the data folder before a test
 * opens anything, since the file path is built from both. Tests then look at one semaphore from
 * several sides: through its holders, through the static lookups by name, and through the file's
 * mode and size. Expected counts depend on the order of the calls, because each Release or
 * TryAcquire changes what the next check sees.
 */
#include "platform/os/named_semaphore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "platform/os/ipc_namespace.h"
#include "tests/service/service_test_env.h"

namespace corvalin::os {
namespace {

using service::testing::UniqueIpcNamespace;

// The namespace and the environment variable belong to the whole process, so TearDown must reset
// both or they would carry over into the next test. GoogleTest builds a new fixture for each test,
// which gives each its own data_ folder.
class NamedSemaphoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetIpcNamespace(UniqueIpcNamespace("sem"));
        ::setenv("CORVALIN_COMMON_DATA", data_.path().c_str(), 1);
    }
    void TearDown() override {
        SetIpcNamespace("");
        ::unsetenv("CORVALIN_COMMON_DATA");
    }
    corvalin::testing::TempDir data_;

    static bool SystemFilesExist(const std::string& name) {
        return std::filesystem::exists(NamedSemaphore::FilePathFor(name, SemaphoreScope::Global));
    }
};

TEST_F(NamedSemaphoreTest, LivesWhileHeldAndStartsAfreshAfterTheLastHolder) {
    {
        // Nothing calls Close here: the end of the block destroys the only holder, and that alone
        // must give the semaphore up.
        NamedSemaphore first;
        ASSERT_TRUE(first.Open("Life", SemaphoreScope::Global, 2, 5));
        EXPECT_EQ(first.Value(), 2);
        EXPECT_EQ(first.MaxValue(), 5);
        EXPECT_EQ(first.FullName(), "Global\\Life");
        EXPECT_TRUE(NamedSemaphore::IsHeld("Life", SemaphoreScope::Global));
        EXPECT_TRUE(SystemFilesExist("Life"));
        // Raises the count from 2 to 3, so state surviving the block would show below as 3 of 5
        // instead of the 0 of 3 asked for.
        ASSERT_TRUE(first.Release(1));
    }
    EXPECT_FALSE(NamedSemaphore::IsHeld("Life", SemaphoreScope::Global));
    EXPECT_FALSE(SystemFilesExist("Life")) << "the last holder removes the system objects";

    NamedSemaphore again;
    ASSERT_TRUE(again.Open("Life", SemaphoreScope::Global, 0, 3));
    EXPECT_EQ(again.Value(), 0);
    EXPECT_EQ(again.MaxValue(), 3);
}

TEST_F(NamedSemaphoreTest, LaterHoldersShareTheCountAndTheCreatorsMaximum) {
    NamedSemaphore creator;
    ASSERT_TRUE(creator.Open("Shared", SemaphoreScope::Global, 0, 10));
    NamedSemaphore other;
    // Both numbers differ from the creator's, and 3 would not even fit under 2; Open succeeds
    // because an existing semaphore ignores them.
    ASSERT_TRUE(other.Open("Shared", SemaphoreScope::Global, 3, 2));
    EXPECT_EQ(other.Value(), 0) << "an existing semaphore keeps its count";
    EXPECT_EQ(other.MaxValue(), 10) << "and its creator's maximum";
    EXPECT_EQ(creator.HolderCount(), 2);

    int previous = -1;
    // `previous` receives the count before the release: 0 here, while the count becomes 4. The
    // other holder then takes one, and the creator sees 3.
    ASSERT_TRUE(creator.Release(4, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(other.Value(), 4);
    EXPECT_TRUE(other.TryAcquire());
    EXPECT_EQ(creator.Value(), 3);

    creator.Close();
    EXPECT_EQ(other.HolderCount(), 1);
    EXPECT_EQ(other.Value(), 3) << "a remaining holder keeps the value";
    // A closed object answers -1, which no real count can be, and refuses both operations although
    // the semaphore lives on through `other`.
    EXPECT_EQ(creator.Value(), -1);
    EXPECT_FALSE(creator.Release(1));
    EXPECT_FALSE(creator.TryAcquire());
}

TEST_F(NamedSemaphoreTest, CountStaysWithinZeroAndTheMaximum) {
    NamedSemaphore sem;
    ASSERT_TRUE(sem.Open("Bounds", SemaphoreScope::Global, 0, 2));
    int previous = -1;
    // A release is all or nothing: 0 + 3 passes 2, so nothing is added, not even the 2 that would
    // fit, and `previous` keeps its -1.
    EXPECT_FALSE(sem.Release(3, &previous)) << "past the maximum";
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(sem.Value(), 0);
    EXPECT_FALSE(sem.Release(0));
    EXPECT_TRUE(sem.Release(2));
    EXPECT_FALSE(sem.Release(1));
    EXPECT_EQ(sem.Value(), 2);
    EXPECT_TRUE(sem.TryAcquire());
    EXPECT_TRUE(sem.TryAcquire());
    EXPECT_FALSE(sem.TryAcquire()) << "never waits at zero";
}

TEST_F(NamedSemaphoreTest, CountOfAHolderThatDiedIsNotKept) {
    // The child inherits the namespace and the data folder, so both processes mean the same
    // semaphore by "Crash".
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        NamedSemaphore sem;
        // _exit runs no destructors, so the semaphore is never closed. The exit code is how the
        // child reports a failed setup, as a failed assertion there would not reach the parent's
        // results.
        if (!sem.Open("Crash", SemaphoreScope::Global, 0, 10) || !sem.Release(3)) ::_exit(1);
        ::_exit(0);  // ends without closing, as a crash would
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A file on disk is therefore no proof of a holder. The next Open finds this one, drops the
    // dead child's count of 3 and starts from its own 0.
    EXPECT_TRUE(SystemFilesExist("Crash")) << "left behind by the dead holder";
    EXPECT_FALSE(NamedSemaphore::IsHeld("Crash", SemaphoreScope::Global));
    NamedSemaphore sem;
    ASSERT_TRUE(sem.Open("Crash", SemaphoreScope::Global, 0, 10));
    EXPECT_EQ(sem.Value(), 0);
}

TEST_F(NamedSemaphoreTest, FileNamesAreSafeAndSeparated) {
    const std::filesystem::path folder = data_.path() / "Dravenhollow" / "Corvalin" / "Locks";
    const std::string start = (folder / ("corvalin." + IpcNamespace() + ".")).string();
    EXPECT_EQ(NamedSemaphore::FilePathFor("CVMon2State", SemaphoreScope::Global),
              start + "Global.CVMon2State.sem");
    // Space and slash are percent-encoded while dots stay. Without slashes the ".." is only part
    // of one file name and cannot lead out of the folder.
    EXPECT_EQ(NamedSemaphore::FilePathFor("a b/../c", SemaphoreScope::Global),
              start + "Global.a%20b%2F..%2Fc.sem");
    EXPECT_EQ(NamedSemaphore::FilePathFor("x", SemaphoreScope::Local), start + "Local.x.sem");
    // An empty path marks a name that cannot be used: one with no characters, or one of 300,
    // beyond the 255 bytes Linux file systems commonly allow.
    EXPECT_EQ(NamedSemaphore::FilePathFor("", SemaphoreScope::Global), "");
    EXPECT_EQ(NamedSemaphore::FilePathFor(std::string(300, 'n'), SemaphoreScope::Global), "");

    NamedSemaphore global, local;
    ASSERT_TRUE(global.Open("Scoped", SemaphoreScope::Global, 1, 5));
    ASSERT_TRUE(local.Open("Scoped", SemaphoreScope::Local, 0, 5));
    EXPECT_EQ(local.Value(), 0) << "the local namespace is another semaphore";
    std::string error;
    EXPECT_FALSE(NamedSemaphore().Open("", SemaphoreScope::Global, 0, 1, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(NamedSemaphoreTest, NamespacesKeepTestRunsApart) {
    NamedSemaphore mine;
    ASSERT_TRUE(mine.Open("Apart", SemaphoreScope::Global, 1, 5));
    // `mine` stays open across the switch; IsHeld looks in the namespace set at the time of the
    // call, so it finds nothing.
    SetIpcNamespace(UniqueIpcNamespace("other"));
    EXPECT_FALSE(NamedSemaphore::IsHeld("Apart", SemaphoreScope::Global));

    for (const char* bad : {"with space", "slash/", "x\\y", "dot..ok-but:colon"}) {
        EXPECT_THROW(SetIpcNamespace(bad), com::ComError) << bad;
    }
}

// The semaphores live in the user's private folder under the data folder: nothing of them is
// in the machine's shared memory folder, where every account could see and make names.
TEST_F(NamedSemaphoreTest, SemaphoresAreFilesInTheUsersPrivateFolder) {
    NamedSemaphore semaphore;
    ASSERT_TRUE(semaphore.Open("Private", SemaphoreScope::Global, 1, 5));
    const std::filesystem::path file = semaphore.FilePath();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
        EXPECT_EQ(entry.path().filename().string().find(IpcNamespace()), std::string::npos)
            << entry.path();

    // A folder others may write to, or another user's, is not used.
    semaphore.Close();
    ::chmod(file.parent_path().c_str(), 0777);
    std::string error;
    EXPECT_FALSE(NamedSemaphore().Open("Private", SemaphoreScope::Global, 0, 1, &error));
    EXPECT_NE(error.find("is not a private folder of this user"), std::string::npos) << error;
    ::chmod(file.parent_path().c_str(), 0750);
    // Mode 0750 lets the group read but not write, so Open accepts the folder and narrows it to
    // 0700, where 0777 was refused.
    ASSERT_TRUE(semaphore.Open("Private", SemaphoreScope::Global, 0, 1, &error)) << error;
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "read access others had is taken away";
}

TEST_F(NamedSemaphoreTest, FilesOthersCanWriteAreRefusedAndLeftAlone) {
    const std::string path = NamedSemaphore::FilePathFor("Squatted", SemaphoreScope::Global);
    // An ofstream makes no folders, so the lock folder must exist once the path has been asked
    // for.
    std::ofstream(path) << "x";
    // Set after creation, because the umask would normally strip write bits from a new file.
    std::filesystem::permissions(path, std::filesystem::perms(0666));

    NamedSemaphore semaphore;
    std::string error;
    EXPECT_FALSE(semaphore.Open("Squatted", SemaphoreScope::Global, 0, 1, &error));
    // This process made the file itself: write permission for others is enough to bring this
    // answer.
    EXPECT_EQ(error, "the semaphore belongs to another user");
    EXPECT_FALSE(NamedSemaphore::IsHeld("Squatted", SemaphoreScope::Global));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << "left in place";
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    // The single byte "x" is still there, so the refused Open neither emptied nor resized the
    // file.
    EXPECT_EQ(st.st_size, 1);
}

}  // namespace
}  // namespace corvalin::os
