/*
 * Exercises the folder and file helpers on a real file system in temporary folders, with
 * environment variables set per case. One group checks where the data and configuration folders
 * come from, another turns Windows-style relative paths into subfolders, and the last creates
 * folders and files and checks their modes. Failures surface in two ways: MakeFolders and
 * MakeFileIfMissing return false, while JoinWindowsPath and EnsureFileExists throw ComError.
 */
#include "platform/os/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "platform/com/com_error.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace corvalin::os {
namespace {

namespace fs = std::filesystem;
using com::ComError;

using corvalin::testing::ScopedEnv;

TEST(PathsTest, CommonDataFolderFollowsTheEnvironment) {
    struct Case {
        const char* common;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/srv/common/", "/xdg", "/home/u", "/srv/common"},
        {"", "/xdg//", "/home/u", "/xdg"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share"},
        {nullptr, "", "/home/u/", "/home/u/.local/share"},
    };
    // A null or empty entry passes the choice on: CORVALIN_COMMON_DATA first, then XDG_DATA_HOME,
    // then HOME with .local/share added.
    for (const Case& c : cases) {
        ScopedEnv env;
        env.Set("CORVALIN_COMMON_DATA", c.common);
        env.Set("XDG_DATA_HOME", c.xdg);
        env.Set("HOME", c.home);
        // fs::path tells "/xdg/" from "/xdg", so the rows also prove that trailing slashes are
        // dropped.
        EXPECT_EQ(CommonDataFolder(), fs::path(c.expected));
    }
}

// The locks and the journal follow the data folder the settings name; what the outside
// library keeps (templates, memorized reports, logs) stays where the environment says.
TEST(PathsTest, OnlyTheIdentityFolderFollowsTheSettingsDataPath) {
    testing::TempDir dir;
    const fs::path site = dir.path() / "site";
    const fs::path config = dir.path() / "config";
    fs::create_directories(site);
    fs::create_directories(config / kUserSettingsSubfolder);
    SetSiteSettingsFolder(site);
    struct Case {
        const char* siteValue;  // nullptr: no file
        const char* userValue;
        const char* expected;  // relative to dir, or "" for the environment's folder
    } cases[] = {
        {nullptr, nullptr, ""},
        {"[Default]\nDataPath=/shared/data/\n", nullptr, "/shared/data"},
        {"[Default]\nDataPath=/shared/data\n", "[default]\ndatapath=/mine\n", "/mine"},
        {"[Default]\nDataPath=\n", nullptr, ""},
    };
    // Files left by the previous row would still be read, so both go first; fs::remove just
    // returns false for a missing one. In the third row the user's file beats the site's, although
    // its section and key are in lower case; in the last, an empty DataPath counts as none.
    for (const Case& c : cases) {
        fs::remove(site / kSettingsFileName);
        fs::remove(config / kUserSettingsSubfolder / kSettingsFileName);
        if (c.siteValue) std::ofstream(site / kSettingsFileName) << c.siteValue;
        if (c.userValue)
            std::ofstream(config / kUserSettingsSubfolder / kSettingsFileName) << c.userValue;
        ScopedEnv env;
        env.Set("CORVALIN_COMMON_DATA", nullptr);
        env.Set("XDG_DATA_HOME", "/xdg/one");
        env.Set("XDG_CONFIG_HOME", config.c_str());
        EXPECT_EQ(CommonDataFolder(), fs::path("/xdg/one")) << c.expected;
        EXPECT_EQ(IdentityDataFolder(), fs::path(*c.expected ? c.expected : "/xdg/one"));
    }
    // The site folder is set outside this test's own objects, so it is cleared here; later tests
    // would otherwise look in a temporary folder that is gone.
    SetSiteSettingsFolder({});
}

TEST(PathsTest, UserConfigFolderFollowsTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/xdg/config/", "/home/u", "/xdg/config"},
        {nullptr, "/home/u", "/home/u/.config"},
        {"", "/home/u/", "/home/u/.config"},
    };
    for (const Case& c : cases) {
        ScopedEnv env;
        env.Set("XDG_CONFIG_HOME", c.xdg);
        env.Set("HOME", c.home);
        EXPECT_EQ(UserConfigFolder(), fs::path(c.expected));
    }
}

TEST(PathsTest, WindowsRelativePathsBecomeSubfolders) {
    const fs::path base = "/data";
    EXPECT_EQ(JoinWindowsPath(base, "Dravenhollow\\Corvalin"), "/data/Dravenhollow/Corvalin");
    // A leading separator must be dropped before joining: fs::path's operator/ would replace the
    // base with an absolute right-hand side and give /Logs instead of /data/Logs.
    EXPECT_EQ(JoinWindowsPath(base, "\\Logs\\Corvalin.Log"), "/data/Logs/Corvalin.Log");
    EXPECT_EQ(JoinWindowsPath(base, "a\\\\b\\/c\\"), "/data/a/b/c");
    EXPECT_EQ(JoinWindowsPath(base, ""), "/data");
    for (const char* bad : {"..\\etc", "a\\..\\..\\b", "C:\\Windows", ".\\x"}) {
        // Caught by hand rather than with EXPECT_THROW so that the error number can be compared
        // too. Parent steps, a lone dot and a drive letter are all refused, even when they stand
        // in the middle of the path.
        try {
            JoinWindowsPath(base, bad);
            ADD_FAILURE() << bad;
        } catch (const ComError& e) {
            EXPECT_EQ(e.number, com::err::kInvalidProcedureCall) << bad;
        }
    }
}

TEST(PathsTest, MakeFoldersGoesLevelByLevel) {
    testing::TempDir dir;
    EXPECT_TRUE(MakeFolders(dir.path() / "Dravenhollow" / "Corvalin" / "Logs"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "Dravenhollow" / "Corvalin" / "Logs"));
    EXPECT_TRUE(MakeFolders(dir.path() / "Dravenhollow"));  // existing: fine
    std::ofstream(dir.file("file")) << "x";
    // A plain file stands where a folder is needed, so no level below it can be made.
    EXPECT_FALSE(MakeFolders(dir.path() / "file" / "sub"));
}

TEST(PathsTest, EnsureFileExistsCreatesButNeverEmpties) {
    testing::TempDir dir;
    fs::path log = dir.path() / "Corvalin" / "Logs" / "Corvalin.Log";
    EnsureFileExists(log);
    ASSERT_TRUE(fs::is_regular_file(log));
    EXPECT_EQ(fs::file_size(log), 0u);

    // The temporary stream is closed at the end of this statement, so the four bytes are on disk
    // before the next call; a size of 0 afterwards would mean the call had truncated the file.
    std::ofstream(log) << "kept";
    EnsureFileExists(log);
    EXPECT_EQ(fs::file_size(log), 4u);

    // A folder that cannot be made is refused access, as an unwritable one is.
    std::ofstream(dir.file("plain")) << "x";
    try {
        EnsureFileExists(dir.path() / "plain" / "Corvalin" / "CVConfig.xml");
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number, err::kPathFileAccessError);
        // rfind with position 0 is a starts-with test. The message names the folder that could not
        // be made, not the file asked for, and whatever follows the path is left open.
        EXPECT_EQ(e.description.rfind(
                      "Path/File access error: " + (dir.path() / "plain" / "Corvalin").string(), 0),
                  0u)
            << e.description;
    }
}

// What the programs make under the user's data is the user's alone, whatever the umask; an
// existing file is left exactly as it is, even one the program may not open.
TEST(PathsTest, FoldersAndFilesAreMadePrivate) {
    testing::TempDir dir;
    // With a mask of 0 the kernel takes no bits away, so the modes seen are the ones asked for;
    // under 077 a request for 0666 would end as 0600 as well and prove nothing.
    const mode_t mask = ::umask(0);
    const fs::path log = dir.path() / "Corvalin" / "Logs" / "Corvalin.Log";
    EnsureFileExists(log);
    const fs::path trace = dir.path() / "Corvalin" / "Logs" / "trace.xml";
    EXPECT_TRUE(MakeFileIfMissing(trace));
    EXPECT_TRUE(MakeFolders(dir.path() / "QRP" / "Recovery"));
    ::umask(mask);
    // The folders made on the way are checked too, not just the deepest ones.
    for (const fs::path& folder : {dir.path() / "Corvalin", log.parent_path(), dir.path() / "QRP",
                                   dir.path() / "QRP" / "Recovery"})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700)) << folder;
    for (const fs::path& file : {log, trace})
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600)) << file;

    std::ofstream(trace) << "kept";
    // With no permission bits an ordinary user cannot open the file, so the two calls below
    // succeed only if finding it there is enough.
    fs::permissions(trace, fs::perms::none);
    EXPECT_NO_THROW(EnsureFileExists(trace));
    EXPECT_TRUE(MakeFileIfMissing(trace));
    fs::permissions(trace, fs::perms(0600));
    EXPECT_EQ(fs::file_size(trace), 4u);
    // Unlike EnsureFileExists, this call does not make the missing parent folder.
    EXPECT_FALSE(MakeFileIfMissing(dir.path() / "none" / "trace.xml"));
}

// What older versions left open to every account is tightened; what is not the user's own,
// and a link, is left alone.
TEST(PathsTest, KeepPrivateTakesGroupAndOtherAccessAway) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "Corvalin";
    const fs::path file = folder / "CVConfig.xml";
    fs::create_directories(folder);
    std::ofstream(file) << "x";
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(file, fs::perms(0664));
    fs::create_symlink(file, dir.path() / "link");
    // The link comes first, while its target still has mode 0664; once the file itself was
    // tightened, a followed link could no longer be noticed.
    KeepPrivate(dir.path() / "link");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0664)) << "not through a link";
    KeepPrivate(folder);
    KeepPrivate(file);
    KeepPrivate(dir.path() / "missing");
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    // Giving a file to another account takes root, so for an ordinary user the test ends here.
    if (::geteuid() != 0) return;
    const fs::path theirs = dir.path() / "theirs";
    std::ofstream(theirs) << "x";
    fs::permissions(theirs, fs::perms(0644));
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    KeepPrivate(theirs);
    EXPECT_EQ(fs::status(theirs).permissions(), fs::perms(0644));
}

}  // namespace
}  // namespace corvalin::os
