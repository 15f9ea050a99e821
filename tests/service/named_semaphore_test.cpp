#include "platform/os/named_semaphore.h"

#include <fcntl.h>
#include <sys/mman.h>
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

class NamedSemaphoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetIpcNamespace(UniqueIpcNamespace("sem"));
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    void TearDown() override {
        SetIpcNamespace("");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    corvalin::testing::TempDir runtime_;

    static bool SystemFilesExist(const std::string& name) {
        const std::string systemName = NamedSemaphore::SystemNameFor(name, SemaphoreScope::Global);
        return std::filesystem::exists("/dev/shm/sem." + systemName.substr(1)) ||
               std::filesystem::exists("/dev/shm/" + systemName.substr(1) + ".lock");
    }
};

TEST_F(NamedSemaphoreTest, LivesWhileHeldAndStartsAfreshAfterTheLastHolder) {
    {
        NamedSemaphore first;
        ASSERT_TRUE(first.Open("Life", SemaphoreScope::Global, 2, 5));
        EXPECT_EQ(first.Value(), 2);
        EXPECT_EQ(first.MaxValue(), 5);
        EXPECT_EQ(first.FullName(), "Global\\Life");
        EXPECT_TRUE(NamedSemaphore::IsHeld("Life", SemaphoreScope::Global));
        EXPECT_TRUE(SystemFilesExist("Life"));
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
    ASSERT_TRUE(other.Open("Shared", SemaphoreScope::Global, 3, 2));
    EXPECT_EQ(other.Value(), 0) << "an existing semaphore keeps its count";
    EXPECT_EQ(other.MaxValue(), 10) << "and its creator's maximum";
    EXPECT_EQ(creator.HolderCount(), 2);

    int previous = -1;
    ASSERT_TRUE(creator.Release(4, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(other.Value(), 4);
    EXPECT_TRUE(other.TryAcquire());
    EXPECT_EQ(creator.Value(), 3);

    creator.Close();
    EXPECT_EQ(other.HolderCount(), 1);
    EXPECT_EQ(other.Value(), 3) << "a remaining holder keeps the value";
    EXPECT_EQ(creator.Value(), -1);
    EXPECT_FALSE(creator.Release(1));
    EXPECT_FALSE(creator.TryAcquire());
}

TEST_F(NamedSemaphoreTest, CountStaysWithinZeroAndTheMaximum) {
    NamedSemaphore sem;
    ASSERT_TRUE(sem.Open("Bounds", SemaphoreScope::Global, 0, 2));
    int previous = -1;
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
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        NamedSemaphore sem;
        if (!sem.Open("Crash", SemaphoreScope::Global, 0, 10) || !sem.Release(3)) ::_exit(1);
        ::_exit(0);  // ends without closing, as a crash would
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_TRUE(SystemFilesExist("Crash")) << "left behind by the dead holder";
    EXPECT_FALSE(NamedSemaphore::IsHeld("Crash", SemaphoreScope::Global));
    NamedSemaphore sem;
    ASSERT_TRUE(sem.Open("Crash", SemaphoreScope::Global, 0, 10));
    EXPECT_EQ(sem.Value(), 0);
}

TEST_F(NamedSemaphoreTest, SystemNamesAreSafeAndSeparated) {
    const std::string start = "/corvalin." + IpcNamespace() + "." + IpcUserToken() + ".";
    const std::string uid = std::to_string(::geteuid());
    EXPECT_EQ(NamedSemaphore::SystemNameFor("CVMon2State", SemaphoreScope::Global),
              start + "Global." + uid + ".CVMon2State");
    EXPECT_EQ(NamedSemaphore::SystemNameFor("a b/../c", SemaphoreScope::Global),
              start + "Global." + uid + ".a%20b%2F..%2Fc");
    EXPECT_EQ(NamedSemaphore::SystemNameFor("x", SemaphoreScope::Local),
              start + "Local." + uid + ".x");
    EXPECT_EQ(NamedSemaphore::SystemNameFor("", SemaphoreScope::Global), "");
    EXPECT_EQ(NamedSemaphore::SystemNameFor(std::string(300, 'n'), SemaphoreScope::Global), "");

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
    SetIpcNamespace(UniqueIpcNamespace("other"));
    EXPECT_FALSE(NamedSemaphore::IsHeld("Apart", SemaphoreScope::Global));

    for (const char* bad : {"with space", "slash/", "x\\y", "dot..ok-but:colon"}) {
        EXPECT_THROW(SetIpcNamespace(bad), com::ComError) << bad;
    }
}

TEST_F(NamedSemaphoreTest, SystemObjectsAreThisUsersAlone) {
    NamedSemaphore semaphore;
    ASSERT_TRUE(semaphore.Open("Private", SemaphoreScope::Global, 1, 5));
    const std::string systemName = semaphore.SystemName();
    EXPECT_NE(systemName.find("." + std::to_string(::geteuid()) + ".Private"), std::string::npos)
        << "the user is part of the name: " << systemName;
    for (const std::string& file :
         {"/dev/shm/sem." + systemName.substr(1), "/dev/shm/" + systemName.substr(1) + ".lock"}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
        EXPECT_EQ(st.st_uid, ::geteuid()) << file;
    }
}

// Another account can know the namespace and the user id, never the user's token: objects
// it makes under every name it can work out do not keep the semaphore from opening. The
// token lives in the user's private runtime folder; each runtime folder has its own.
TEST_F(NamedSemaphoreTest, AnotherAccountCannotMakeTheObjectsFirst) {
    const std::string guessed =
        "/corvalin." + IpcNamespace() + ".Global." + std::to_string(::geteuid()) + ".Squatted";
    for (const std::string& name : {"sem." + guessed.substr(1), guessed.substr(1) + ".lock"}) {
        std::ofstream("/dev/shm/" + name) << "x";
        std::filesystem::permissions("/dev/shm/" + name, std::filesystem::perms(0666));
    }
    NamedSemaphore semaphore;
    std::string error;
    EXPECT_TRUE(semaphore.Open("Squatted", SemaphoreScope::Global, 0, 1, &error)) << error;
    for (const std::string& name : {"sem." + guessed.substr(1), guessed.substr(1) + ".lock"})
        std::filesystem::remove("/dev/shm/" + name);

    const std::string token = IpcUserToken();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(IpcUserToken(), token) << "every call (and process) of the user reads the same";
    struct stat st {};
    const std::filesystem::path file = runtime_.path() / "corvalin";
    ASSERT_EQ(::stat((file / "ipc-token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    corvalin::testing::TempDir other;
    ::setenv("XDG_RUNTIME_DIR", other.path().c_str(), 1);
    EXPECT_NE(IpcUserToken(), token);
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
}

TEST_F(NamedSemaphoreTest, ObjectsOthersCanWriteAreRefusedAndLeftAlone) {
    const std::string systemName =
        NamedSemaphore::SystemNameFor("Squatted", SemaphoreScope::Global);
    const std::string lockName = systemName + ".lock";
    const int fd = ::shm_open(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0666);  // as another account that got there first would leave it
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);

    NamedSemaphore semaphore;
    std::string error;
    EXPECT_FALSE(semaphore.Open("Squatted", SemaphoreScope::Global, 0, 1, &error));
    EXPECT_EQ(error, "the semaphore belongs to another user");
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm/" + lockName.substr(1)).c_str(), &st), 0) << "left in place";
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_EQ(st.st_size, 1);
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/sem." + systemName.substr(1)));
    ::shm_unlink(lockName.c_str());
}

}  // namespace
}  // namespace corvalin::os
