/*
 * Tests which folder the install information reports and where its source setting is read from.
 * Each test points the common data variable at a temporary folder before it creates an
 * InstallInfo, and a scope object puts the variable back afterwards.
 */
#include "platform/accounting/install_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/accounting/library_root.h"
#include "tests/support/temp_dir.h"

namespace corvalin::accounting {
namespace {

class CommonDataScope {
  public:
    explicit CommonDataScope(const std::filesystem::path& folder) {
        // An empty old value is treated like an unset one: the destructor then removes the
        // variable.
        if (const char* old = getenv("CORVALIN_COMMON_DATA")) old_ = old;
        setenv("CORVALIN_COMMON_DATA", folder.c_str(), 1);
    }
    ~CommonDataScope() {
        if (old_.empty()) {
            unsetenv("CORVALIN_COMMON_DATA");
        } else {
            setenv("CORVALIN_COMMON_DATA", old_.c_str(), 1);
        }
    }

  private:
    std::string old_;
};

TEST(InstallInfo, FolderIsTheCommonDataFolderAndSourceIsASetting) {
    testing::TempDir dir;
    CommonDataScope scope(dir.path() / "common");
    InstallInfo info;
    EXPECT_EQ(info.Folder(), (dir.path() / "common").string());
    EXPECT_EQ(LibraryRoot::ForThread()->CommonDataFolder(), info.Folder());
    EXPECT_EQ(info.InstallSource(), "");  // no settings file: empty

    std::filesystem::create_directories(dir.path() / "common" / "Dravenhollow");
    std::ofstream(dir.path() / "common" / "Dravenhollow" / "Install.ini")
        << "[Install]\r\nSource=Reseller 12\r\n";
    // The settings file was written after the first object had been asked, so a new object does
    // the reading.
    InstallInfo fresh;
    EXPECT_EQ(fresh.InstallSource(), "Reseller 12");
    fresh.SetInstallSource("");
    EXPECT_EQ(fresh.InstallSource(), "");
}

TEST(InstallInfo, FolderHasNoTrailingSeparator) {
    testing::TempDir dir;
    CommonDataScope scope(dir.path().string() + "/");
    const std::string folder = InstallInfo().Folder();
    // Calling back() on an empty string is undefined, so the test stops here first.
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
}

}  // namespace
}  // namespace corvalin::accounting
