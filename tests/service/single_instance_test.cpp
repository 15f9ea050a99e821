#include "platform/os/single_instance.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "tests/service/service_test_env.h"

namespace corvalin::os {
namespace {

class SingleInstanceTest : public ::testing::Test {
  protected:
    service::testing::ServiceEnv env;  // private runtime folder and namespace
};

TEST_F(SingleInstanceTest, OnlyTheFirstInstanceHoldsTheLockAndHearsLaterOnes) {
    auto first = std::make_unique<SingleInstance>("probe");
    ASSERT_TRUE(first->IsFirst());
    EXPECT_EQ(first->LockPath().parent_path(), env.Root() / "corvalin");

    SingleInstance second("probe");
    EXPECT_FALSE(second.IsFirst());
    EXPECT_TRUE(second.SendToFirst("activate"));
    EXPECT_TRUE(second.SendToFirst(""));
    EXPECT_EQ(first->ReceiveMessages(), (std::vector<std::string>{"activate", ""}));
    EXPECT_TRUE(first->ReceiveMessages().empty());

    SingleInstance otherProgram("other");
    EXPECT_TRUE(otherProgram.IsFirst());

    first.reset();
    EXPECT_FALSE(second.SendToFirst("anyone?")) << "nobody listens any more";
    SingleInstance third("probe");
    EXPECT_TRUE(third.IsFirst()) << "the lock goes with its holder";
}

TEST_F(SingleInstanceTest, RefusesBadNamesAndAFolderOthersMayWrite) {
    EXPECT_THROW(SingleInstance("../escape"), com::ComError);
    EXPECT_THROW(SingleInstance(""), com::ComError);

    const auto folder = SingleInstance::RuntimeFolder();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(folder.c_str(), 0777);
    try {
        SingleInstance instance("probe");
        FAIL() << "a folder everyone may write to was accepted";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, 70);
    }
}

}  // namespace
}  // namespace corvalin::os
