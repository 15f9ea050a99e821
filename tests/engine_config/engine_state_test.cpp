/*
 * Checks how the engine's per-thread state comes up: the first EngineState() call on a thread
 * finds the data folder from the INI files, makes the folders and files it lacks, and later calls
 * return the same object. The tests therefore build an EngineEnv first, write any INI or data
 * files next, and only then call EngineState(); a file written after that call would not be seen.
 * The results are read from the state's path fields and from the disk. Failed start-ups are
 * checked through the text of the ComError.
 */
#include "engine/config/engine_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/config/cv_config.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/com_error.h"
#include "tests/engine_config/engine_test_env.h"

namespace corvalin::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineEnv;
using testing::ReadBytes;
using testing::WriteBytes;

TEST(EngineStateTest, StartUpInAnEmptyFolderMakesTheIniFoldersAndFiles) {
    EngineEnv env;
    EngineThreadState& state = EngineState();

    const fs::path data = env.DefaultDataFolder();
    EXPECT_EQ(state.gLogFolder, data / "Logs");
    EXPECT_EQ(state.gLogPath, data / "Logs" / "Corvalin.Log");
    EXPECT_EQ(state.gConfigPath, data / "CVConfig.xml");
    EXPECT_EQ(state.gStatusPath, data / "CVStatus.xml");
    // Looking for a site INI must not create one; the user's INI, checked next, is the one that
    // start-up makes when it is absent.
    EXPECT_FALSE(fs::exists(env.LibraryFolder() / "Corvalin.ini"))
        << "the program's folder is only read";
    ASSERT_TRUE(fs::exists(env.UserIni()));
    EXPECT_EQ(fs::file_size(env.UserIni()), 0u);
    EXPECT_EQ(fs::file_size(state.gLogPath), 0u);
    EXPECT_EQ(fs::file_size(state.gConfigPath), 0u);
    EXPECT_FALSE(fs::exists(state.gStatusPath)) << "the first save makes the status file";

    ASSERT_NE(state.gLogWriter, nullptr);
    EXPECT_EQ(state.gLogWriter->FilePath(), state.gLogPath.string());
    state.gLogWriter->Write(0, "hello");
    EXPECT_NE(ReadBytes(state.gLogPath).find("hello"), std::string::npos);

    // Compares addresses, not contents: a second call that built an equal state anew would fail
    // here.
    EXPECT_EQ(&EngineState(), &state) << "built once per thread";
    CVConfig config;
    EXPECT_EQ(config.ConfigPath(), state.gConfigPath.string());
    EXPECT_EQ(config.StatusPath(), state.gStatusPath.string());
    EXPECT_EQ(config.LogPath(), state.gLogPath.string());
}

// In the text "@" stands for the override folder, whose path is known only once the case has its
// own temporary folder.
struct IniCase {
    std::string text;
    bool usesOverride;
};

TEST(EngineStateTest, DataPathFromTheIniFile) {
    const IniCase cases[] = {
        {"[Default]\nDataPath=@\n", true},
        {"[DEFAULT]\r\nDATAPATH=@\r\n", true},  // names without case, Windows line ends
        {"; site settings\n[Other]\nDataPath=/nowhere\n[default]\ndatapath=@\n", true},
        {"[Default]\nDataPath =@\n", false},  // a space before "=" is no key
        {"[Default]\n DataPath=@\n", false},  // nor one before the key
        {"[Other]\nDataPath=@\n", false},     // another section's key
        {"[Default]\nDataPath=\n", false},    // an empty value
    };
    for (const auto& c : cases) {
        // The state is built once per thread, so each case needs its own environment: its
        // constructor and destructor drop the state, and without that the second case would still
        // see the first one's paths.
        EngineEnv env;
        const fs::path chosen = env.Root() / "Sync Folder";
        std::string text = c.text;
        // Only the first "@" is replaced, and each text holds at most one. The chosen folder has a
        // space in its name, so a value cut at a blank would fail too.
        if (size_t at = text.find('@'); at != std::string::npos)
            text.replace(at, 1, chosen.string());
        WriteBytes(env.LibraryFolder() / "Corvalin.ini", text);

        EngineThreadState& state = EngineState();
        const fs::path expected = c.usesOverride ? chosen : env.DefaultDataFolder();
        EXPECT_EQ(state.gConfigPath, expected / "CVConfig.xml") << c.text;
        EXPECT_TRUE(fs::exists(expected / "Logs" / "Corvalin.Log")) << c.text;
        EXPECT_EQ(ReadBytes(env.LibraryFolder() / "Corvalin.ini"), text) << "the INI is only read";
    }
}

// The base is the folder of the INI file that holds the value, not the working directory of the
// process.
TEST(EngineStateTest, RelativeDataPathIsTakenFromTheIniFolder) {
    EngineEnv env;
    WriteBytes(env.LibraryFolder() / "Corvalin.ini", "[Default]\nDataPath=data/here\n");
    EXPECT_EQ(EngineState().gConfigPath, env.LibraryFolder() / "data" / "here" / "CVConfig.xml");
}

TEST(EngineStateTest, TheUsersOwnIniIsReadAfterTheOneBesideTheProgram) {
    struct Case {
        const char* name;
        const char* site;  // nullptr: no file beside the program
        const char* own;
        const char* expected;  // below the test folder; nullptr: the default data folder
    } cases[] = {
        {"the site's value", "[Default]\nDataPath=@site\n", "", "site"},
        {"the user's value wins", "[Default]\nDataPath=@site\n", "[Default]\nDataPath=@own\n",
         "own"},
        {"an empty value of the user's names the default folder", "[Default]\nDataPath=@site\n",
         "[Default]\nDataPath=\n", nullptr},
        {"no file beside the program", nullptr, "[Default]\nDataPath=@own\n", "own"},
        {"a relative value of the user's is below the user's folder", nullptr,
         "[Default]\nDataPath=mine\n", "config/Corvalin/mine"},
    };
    for (const Case& c : cases) {
        EngineEnv env;
        auto fill = [&](std::string text) {
            // Here "@" becomes the test folder and a slash, so "@site" turns into the folder
            // "site" below the root, which is what the expected column names.
            if (size_t at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, env.Root().string() + "/");
            return text;
        };
        const fs::path site = env.LibraryFolder() / "Corvalin.ini";
        if (c.site) WriteBytes(site, fill(c.site));
        // WriteBytes opens a stream and makes no folders, and start-up, which would make this one,
        // has not run yet.
        fs::create_directories(env.UserIni().parent_path());
        WriteBytes(env.UserIni(), fill(c.own));

        const fs::path expected = c.expected ? env.Root() / c.expected : env.DefaultDataFolder();
        EXPECT_EQ(EngineState().gConfigPath, expected / "CVConfig.xml") << c.name;
        // ReadBytes gives an empty string for a missing file as well as for an empty one, so the
        // existence check on the next line is needed to tell them apart.
        EXPECT_EQ(ReadBytes(site), c.site ? fill(c.site) : "") << c.name;
        EXPECT_EQ(fs::exists(site), c.site != nullptr) << c.name;
        EXPECT_EQ(ReadBytes(env.UserIni()), fill(c.own)) << c.name;
    }
}

TEST(EngineStateTest, AProgramFolderThatCannotBeWrittenIsNormal) {
    EngineEnv env;
    // The "library folder" lies below a plain file: nothing can be made there.
    WriteBytes(env.Root() / "plain", "x");
    // Replaces the folder that EngineEnv set, and has to come before the first EngineState() call,
    // which reads it.
    SetEngineLibraryFolder(env.Root() / "plain" / "lib");
    EXPECT_EQ(EngineState().gConfigPath, env.DefaultDataFolder() / "CVConfig.xml");
    EXPECT_TRUE(fs::exists(env.UserIni()));
}

TEST(EngineStateTest, ExistingFilesAreNeverEmptied) {
    EngineEnv env;
    const fs::path data = env.DefaultDataFolder();
    fs::create_directories(data / "Logs");
    // Start-up makes these two files empty when they are missing, so contents that survive show
    // that it does not truncate what it finds.
    WriteBytes(data / "CVConfig.xml", "<CorvalinConfig/>");
    WriteBytes(data / "Logs" / "Corvalin.Log", "old line\r\n");
    EngineState();
    EXPECT_EQ(ReadBytes(data / "CVConfig.xml"), "<CorvalinConfig/>");
    EXPECT_EQ(ReadBytes(data / "Logs" / "Corvalin.Log"), "old line\r\n");
}

TEST(EngineStateTest, FailureBeforeTheDataFolderIsKnown) {
    EngineEnv env;
    // The user's configuration folder lies below a plain file, so no INI file can be made.
    WriteBytes(env.Root() / "plain", "x");
    ::setenv("XDG_CONFIG_HOME", (env.Root() / "plain" / "config").c_str(), 1);
    try {
        EngineState();
        FAIL() << "start-up should fail";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.source, "Corvalin");
        EXPECT_EQ(e.description.rfind("Configuration Error: ", 0), 0u) << e.description;
        // The description ends with the data folder's path. Here the failure comes before that
        // path is known, so nothing may follow the equals sign.
        const std::string tail = " DataPath = ";
        ASSERT_GE(e.description.size(), tail.size());
        EXPECT_EQ(e.description.substr(e.description.size() - tail.size()), tail);
    }
    // A failed start-up leaves no half-built state behind; that is what lets the next call below
    // start afresh.
    EXPECT_EQ(EngineStateIfBuilt(), nullptr);

    // The next object creation tries again.
    ::setenv("XDG_CONFIG_HOME", env.ConfigHome().c_str(), 1);
    EXPECT_EQ(EngineState().gConfigPath, env.DefaultDataFolder() / "CVConfig.xml");
}

TEST(EngineStateTest, FailureAfterTheDataFolderIsKnownNamesIt) {
    EngineEnv env;
    WriteBytes(env.Root() / "plain", "x");
    // The INI file itself can be read, so the path is known, but no folder can be made below a
    // plain file. The failure thus falls after the path is set and before the files are made.
    const fs::path data = env.Root() / "plain" / "data";
    WriteBytes(env.LibraryFolder() / "Corvalin.ini", "[Default]\nDataPath=" + data.string() + "\n");
    try {
        EngineState();
        FAIL() << "start-up should fail";
    } catch (const com::ComError& e) {
        EXPECT_NE(e.number, 0);
        EXPECT_EQ(e.description.rfind("Configuration Error: ", 0), 0u) << e.description;
        const std::string tail = " DataPath = " + data.string();
        ASSERT_GE(e.description.size(), tail.size());
        EXPECT_EQ(e.description.substr(e.description.size() - tail.size()), tail);
    }
}

TEST(EngineStateTest, EachThreadHasItsOwnState) {
    EngineEnv env;
    EngineThreadState* mine = &EngineState();
    mine->settings.TraceRefresh = true;
    EngineThreadState* other = nullptr;
    // Starts as true so that the false expected below can only come from the other thread's
    // settings.
    bool otherTrace = true;
    std::string otherConfig;
    std::thread([&] {
        other = &EngineState();
        otherTrace = other->settings.TraceRefresh;
        otherConfig = other->gConfigPath.string();
        // Drops the other thread's state before that thread ends. EngineEnv's destructor runs on
        // the main thread and reaches only that thread's state.
        ResetEngineState();
    }).join();
    // The other state is gone by now, so its pointer is only compared; what the test needs of its
    // contents was copied inside the thread.
    EXPECT_NE(mine, other);
    EXPECT_FALSE(otherTrace);
    EXPECT_EQ(otherConfig, mine->gConfigPath.string());
}

}  // namespace
}  // namespace corvalin::engine
