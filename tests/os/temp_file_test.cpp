/*
 * Checks that temporary files are created at once, empty, private and under distinct names, and
 * that a TempFile object removes its file when it goes out of scope.
 */
#include "platform/os/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/com/com_error.h"
#include "tests/support/temp_dir.h"

namespace corvalin::os {
namespace {

namespace fs = std::filesystem;

TEST(TempFileTest, MakesPrivateEmptyFilesWithUniqueNames) {
    testing::TempDir dir;
    fs::path a = MakeTempFileName("XML", dir.path());
    fs::path b = MakeTempFileName("XML", dir.path());
    EXPECT_NE(a, b);
    for (const fs::path& p : {a, b}) {
        EXPECT_EQ(p.parent_path(), dir.path());
        EXPECT_EQ(p.filename().string().rfind("XML", 0), 0u);
        EXPECT_EQ(p.extension(), ".tmp");
        EXPECT_EQ(fs::file_size(p), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // The mask cuts off the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // A separator in the prefix cannot move the file out of the folder.
    fs::path c = MakeTempFileName("../XML", dir.path());
    EXPECT_EQ(c.parent_path(), dir.path());
    // A missing folder is an error, not something to be created.
    EXPECT_THROW(MakeTempFileName("XML", dir.path() / "missing"), com::ComError);
}

TEST(TempFileTest, TempFileIsRemovedWithItsObject) {
    fs::path path;
    {
        TempFile file("XML");
        path = file.Path();
        EXPECT_TRUE(fs::exists(path));
        // The move hands the file over: both objects die at the closing brace, and the path must
        // stay valid until then.
        TempFile moved = std::move(file);
        EXPECT_EQ(moved.Path(), path);
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace corvalin::os
