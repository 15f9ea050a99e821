/*
 * Checks that one instance per program name holds a lock and that later instances can pass it
 * messages. The lock is taken in the constructor and released with the object, so object lifetimes
 * decide who is first. Paths follow CORVALIN_COMMON_DATA, so a test that moves the folder sets the
 * variable before constructing and puts it back afterwards.
 */
#include "platform/os/single_instance.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "platform/os/file_error.h"
#include "platform/os/ipc_namespace.h"
#include "tests/service/service_test_env.h"

namespace corvalin::os {
namespace {

class SingleInstanceTest : public ::testing::Test {
  protected:
    service::testing::ServiceEnv env;  // private data folder and namespace
};

TEST_F(SingleInstanceTest, OnlyTheFirstInstanceHoldsTheLockAndHearsLaterOnes) {
    // Held by pointer so that the lock can be released in mid-test while the second instance lives
    // on.
    auto first = std::make_unique<SingleInstance>("probe");
    ASSERT_TRUE(first->IsFirst());
    EXPECT_EQ(first->LockPath().parent_path(), env.LockFolder());

    SingleInstance second("probe");
    EXPECT_FALSE(second.IsFirst());
    EXPECT_TRUE(second.SendToFirst("activate"));
    EXPECT_TRUE(second.SendToFirst(""));
    // Messages arrive in order, an empty one still counts as a message, and receiving takes them
    // out of the queue.
    EXPECT_EQ(first->ReceiveMessages(), (std::vector<std::string>{"activate", ""}));
    EXPECT_TRUE(first->ReceiveMessages().empty());

    SingleInstance otherProgram("other");
    EXPECT_TRUE(otherProgram.IsFirst());

    first.reset();
    EXPECT_FALSE(second.SendToFirst("anyone?")) << "nobody listens any more";
    // The second instance is still alive but does not inherit the lock, so a newcomer gets it.
    SingleInstance third("probe");
    EXPECT_TRUE(third.IsFirst()) << "the lock goes with its holder";
}

// A data folder deeper than a socket address can name still carries the message.
TEST_F(SingleInstanceTest, AFolderDeeperThanASocketAddressStillCarriesTheMessage) {
    const std::filesystem::path deep = env.Root() / std::string(60, 'd') / std::string(60, 'e');
    ::setenv("CORVALIN_COMMON_DATA", deep.c_str(), 1);
    SingleInstance first("probe");
    ASSERT_TRUE(first.IsFirst());
    // Makes sure the path really is past the 108 bytes a Linux socket address holds; the two added
    // folder names alone bring 120.
    EXPECT_GT(first.SocketPath().string().size(), 108u);
    SingleInstance second("probe");
    EXPECT_FALSE(second.IsFirst());
    EXPECT_TRUE(second.SendToFirst("activate"));
    EXPECT_EQ(first.ReceiveMessages(), std::vector<std::string>{"activate"});
    ::setenv("CORVALIN_COMMON_DATA", env.CommonData().c_str(), 1);
}

// A data folder that cannot be made is a file-access failure (75), the one the configuration
// program shows its file-access message for.
TEST_F(SingleInstanceTest, AFolderThatCannotBeMadeIsAFileAccessFailure) {
    // A regular file in the middle of the path stops the folder from being made even for root,
    // whom permissions would not stop.
    std::ofstream(env.Root() / "plain") << "x";
    ::setenv("CORVALIN_COMMON_DATA", (env.Root() / "plain" / "share").c_str(), 1);
    try {
        SingleInstance instance("probe");
        // Not FAIL, which would return at once and skip restoring the variable below.
        ADD_FAILURE() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, err::kPathFileAccessError) << e.description;
    }
    ::setenv("CORVALIN_COMMON_DATA", env.CommonData().c_str(), 1);
}

TEST_F(SingleInstanceTest, RefusesBadNamesAndAFolderOthersMayWrite) {
    // Used in a path, this name would climb out of the lock folder.
    EXPECT_THROW(SingleInstance("../escape"), com::ComError);
    EXPECT_THROW(SingleInstance(""), com::ComError);

    const auto folder = IpcFolder();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(folder.c_str(), 0777);
    try {
        SingleInstance instance("probe");
        FAIL() << "a folder everyone may write to was accepted";
    } catch (const com::ComError& e) {
        // 70 is permission denied, kept apart from the 75 for a folder that cannot be made.
        EXPECT_EQ(e.number, 70);
    }
}

}  // namespace
}  // namespace corvalin::os
