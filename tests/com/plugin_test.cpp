/*
 * Runs the path from a class name to an object made by a plug-in: the registry looks in its folder
 * for .plugin files, finds the one naming the class, checks and loads the library it points to,
 * and lets the plug-in register its classes. The fixture points the shared registry at a temporary
 * folder for each test. Each refusal has to arrive as the same error number, with the reason only
 * in the description, so the tests search that text.
 */
#include "platform/com/plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/com/object_registry.h"
#include "platform/com/thread_factory.h"
#include "tests/com/plugins/greeter.h"
#include "tests/com/test_objects.h"
#include "tests/support/temp_dir.h"

namespace corvalin::com {
namespace {

namespace fs = std::filesystem;
using testing::Greeter;

// A plug-in folder of its own per test, restored afterwards.
class PluginTest : public ::testing::Test {
  protected:
    // The old folder has to be read before the new one is set, or TearDown would have nothing to
    // restore. The registry is one instance for the process, so a folder left behind would leak
    // into later tests.
    void SetUp() override {
        saved_ = ObjectRegistry::Instance().PluginFolder();
        folder_ = temp_.path() / "plugins";
        fs::create_directories(folder_);
        ObjectRegistry::Instance().SetPluginFolder(folder_);
        ObjectRegistry::Instance().Register<testing::PlainObject>("Test.BuiltIn");
    }
    void TearDown() override { ObjectRegistry::Instance().SetPluginFolder(saved_); }

    // Tests work on a copy, so changing its mode or name leaves the built library alone.
    void Install(const char* built, const std::string& name) {
        fs::copy_file(built, folder_ / name, fs::copy_options::overwrite_existing);
    }
    void WriteRegistration(const std::string& file, const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the text is in the
        // file before a lookup can read it.
        std::ofstream(folder_ / file) << text;
    }
    // The number and description of the error `progId` raises when created.
    ComError CreateError(const std::string& progId) {
        try {
            CreateObject(progId);
        } catch (const ComError& e) {
            return e;
        }
        // Reached when creation succeeds. Number 0 and this text match none of the expected
        // refusals, so an object made by mistake fails the test.
        return ComError(0, "", "no error");
    }

    corvalin::testing::TempDir temp_;
    fs::path folder_;
    fs::path saved_;
};

TEST_F(PluginTest, CreatesClassesOfARegisteredPlugin) {
    Install(COM_TEST_GOOD_PLUGIN, "libgreeter.so");
    // The text mixes a comment, blanks around the equals sign and several ProgID entries, so it
    // covers the parser too. It also claims Test.BuiltIn, which the plug-in tries to register as
    // its own.
    WriteRegistration("greeter.plugin",
                      "# test plug-in\nLibrary = libgreeter.so\nProgID=TestPlugin.Greeter\n"
                      "ProgID=TestPlugin.Failing\nProgID=Test.BuiltIn\n");
    // The name is asked for in lower case although it is registered in mixed case, so the lookup
    // has to ignore case.
    auto greeter = CreateObjectAs<Greeter>("testplugin.greeter");
    EXPECT_EQ(greeter->Greet("Ann"), "Hello, Ann");
    EXPECT_TRUE(ObjectRegistry::Instance().IsRegistered("TestPlugin.Greeter"));

    // Classes of the plug-in are made on a factory thread as well.
    ThreadFactory factory;
    auto remote = factory.createAs<Greeter>("TestPlugin.Greeter");
    std::string text;
    // The object was made on the factory's thread, so the call is carried there. The captured text
    // may be read on the next line only because Invoke waits for the work to finish.
    factory.Invoke([&] { text = remote->Greet("Bo"); });
    EXPECT_EQ(text, "Hello, Bo");

    // A constructor's error reaches the creator.
    EXPECT_EQ(CreateError("TestPlugin.Failing").number, ObjectError(77));
    // The plug-in can neither add classes its file does not name nor replace built-in ones.
    EXPECT_EQ(CreateError("TestPlugin.Unlisted").number, err::kCannotCreateObject);
    EXPECT_NE(std::dynamic_pointer_cast<testing::PlainObject>(CreateObject("Test.BuiltIn")),
              nullptr);
}

// Each registration file breaks one rule and names a class of its own, so the class asked for
// selects the rule under test. Several bad files can share the folder because each lookup reports
// the reason that belongs to its own class.
TEST_F(PluginTest, RefusesWithAClearReason) {
    Install(COM_TEST_GOOD_PLUGIN, "libgood.so");
    Install(COM_TEST_WRONG_ABI_PLUGIN, "libold.so");
    Install(COM_TEST_NO_ENTRY_PLUGIN, "libnoentry.so");
    const fs::path outside = temp_.path() / "libelsewhere.so";
    fs::copy_file(COM_TEST_GOOD_PLUGIN, outside);
    // The link itself lies in the folder but its target does not, so the check has to follow links
    // before it compares paths.
    fs::create_symlink(outside, folder_ / "liblink.so");

    // This plug-in reports the program's interface version plus 98, hence 99 against 1 in the
    // expected text, and it registers a class anyway.
    WriteRegistration("a.plugin", "Library=libold.so\nProgID=TestPlugin.Old\n");
    WriteRegistration("b.plugin", "Library=libnoentry.so\nProgID=TestPlugin.NoEntry\n");
    WriteRegistration("c.plugin", "Library=libmissing.so\nProgID=TestPlugin.Missing\n");
    WriteRegistration("d.plugin", "Library=../libelsewhere.so\nProgID=TestPlugin.Parent\n");
    WriteRegistration("e.plugin", "Library=" + outside.string() + "\nProgID=TestPlugin.Absolute\n");
    WriteRegistration("f.plugin", "Library=liblink.so\nProgID=TestPlugin.Link\n");
    WriteRegistration("g.plugin", "ProgID=TestPlugin.NoLibrary\n");
    // The library is valid and loads, but the class named here is not among those it registers.
    WriteRegistration("h.plugin", "Library=libgood.so\nProgID=TestPlugin.NotProvided\n");
    WriteRegistration("i.txt", "Library=libgood.so\nProgID=TestPlugin.WrongExtension\n");

    const struct {
        const char* progId;
        const char* reason;
    } cases[] = {
        {"TestPlugin.Unknown", "class not registered"},
        {"TestPlugin.Old", "built for interface version 99, this program uses version 1"},
        {"TestPlugin.NoEntry", "has no entry point corvalin_plugin_entry"},
        {"TestPlugin.Missing", "plug-in library not found"},
        {"TestPlugin.Parent", "outside the plug-in folder"},
        {"TestPlugin.Absolute", "outside the plug-in folder"},
        {"TestPlugin.Link", "outside the plug-in folder"},
        {"TestPlugin.NoLibrary", "names no library"},
        {"TestPlugin.NotProvided", "does not provide this class"},
        {"TestPlugin.WrongExtension", "class not registered"},
        {"", "no class name given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progId);
        const ComError e = CreateError(c.progId);
        EXPECT_EQ(e.number, err::kCannotCreateObject);
        EXPECT_EQ(e.source, "ObjectRegistry");
        // Only a fragment is searched for, so the rest of the message may change; the full
        // description is printed on failure.
        EXPECT_NE(e.description.find(c.reason), std::string::npos) << e.description;
    }
    // The refused plug-in registered nothing.
    EXPECT_FALSE(ObjectRegistry::Instance().IsRegistered("TestPlugin.Old"));
}

TEST_F(PluginTest, RefusesFilesEveryoneMayChange) {
    Install(COM_TEST_GOOD_PLUGIN, "libopen.so");
    WriteRegistration("open.plugin", "Library=libopen.so\nProgID=TestPlugin.Open\n");
    ::chmod((folder_ / "libopen.so").c_str(), 0777);
    EXPECT_NE(CreateError("TestPlugin.Open").description.find("writable by everyone"),
              std::string::npos);

    ::chmod((folder_ / "libopen.so").c_str(), 0755);
    ::chmod(folder_.c_str(), 0777);
    // The library's mode was put back to 0755 first, which leaves the folder's own mode as the one
    // cause of this refusal.
    EXPECT_NE(CreateError("TestPlugin.Open").description.find("plug-in folder"), std::string::npos);
    ::chmod(folder_.c_str(), 0755);
}

TEST_F(PluginTest, WithoutAPluginFolderUnknownClassesAreNotRegistered) {
    // This folder is never created, so a missing folder has to end in the ordinary creation error,
    // and the message must still name the class.
    ObjectRegistry::Instance().SetPluginFolder(temp_.path() / "none");
    const ComError e = CreateError("TestPlugin.Anything");
    EXPECT_EQ(e.number, err::kCannotCreateObject);
    EXPECT_NE(e.description.find("TestPlugin.Anything"), std::string::npos);
}

}  // namespace
}  // namespace corvalin::com
