// The FTP extension as the task engine runs it: the plug-in made from the extension's
// RunProgId by the task worker, its parameters saved with a protected password.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/config/cv_config.h"
#include "engine/run/back_worker.h"
#include "engine/run/runner.h"
#include "extensions/ftp/instance.h"
#include "tests/engine_run/run_test_support.h"
#include "tests/extensions_ftp/ftp_test_support.h"

namespace fs = std::filesystem;

namespace corvalin::ftp {
namespace {

// Runs a saved task through the engine with the plug-in library in a scratch plug-in folder.
// Settings reach the run only through the configuration on disk: Configure writes it, and a run is
// then started by task name alone.
class EngineRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The library and its .plugin file go into the plug-in folder together, before any test
        // starts a run.
        fs::copy_file(CVFTP_PLUGIN_LIBRARY, env_.PluginFolder() / "libcvftp.so");
        fs::copy_file(CVFTP_PLUGIN_FILE, env_.PluginFolder() / "cvftp.plugin");
        fs::create_directories(local());
    }
    fs::path local() const { return env_.Root() / "local"; }

    // Saves a configuration with one extension and one task that uses it. A failed ASSERT here
    // leaves only this helper, so the calling test would still go on.
    void Configure(const Instance& parameters) {
        auto config = std::make_unique<engine::CVConfig>();
        auto extension = config->Extensions()->Add("FTP");
        extension->RunProgId = "cvFTP.Run";
        extension->ConfigProgId = "cvFTP.Config";
        // A log for each task is what makes the cancel test's log appear as Fetch.Log.
        extension->LogFileUsage = engine::cvLogFileUsagePerTask;
        auto task = config->Tasks()->Add("Fetch");
        task->Operation = engine::cvOperExtension;
        // Has to equal the name under which the extension was added above, as this is the task's
        // only link to it.
        task->ExtensionName = "FTP";
        task->Parameters = parameters.ToXML();
        ASSERT_EQ(config->Save(), 0);
    }

    // Runs the task; the error texts of the run (none when it succeeded).
    std::vector<std::string> RunTask(int& done) {
        auto worker = std::make_shared<engine::BackWorker>();
        worker->Operation = engine::cvOperExtension;
        worker->TaskName = "Fetch";
        std::vector<std::string> errors;
        // Both connections are locals declared after the error list, so they end before it does.
        // The caller's count is only added to, never reset.
        com::ScopedConnection a = worker->WorkDone.Connect([&] { ++done; });
        com::ScopedConnection b =
            worker->WorkError.Connect([&](std::string& text) { errors.push_back(text); });
        // The results are read as soon as this returns, so the call is relied on to carry the run
        // to its end.
        worker->ExecuteBackground();
        return errors;
    }

    engine::testing::RunEnv env_;
    testing::FtpServer server_;
};

TEST_F(EngineRunTest, DownloadWithAProtectedPassword) {
    testing::WriteFile(server_.root() / "out" / "orders.csv", "1,2,3");
    Instance parameters;
    parameters.Host = server_.host();
    parameters.UserId = testing::kUser;
    parameters.Password = testing::kPassword;
    parameters.LocalPath = local().string();
    parameters.RemoteFolder = "out";
    // The delete also sets up the second run below, which must find the remote folder empty.
    parameters.DeleteFiles = true;
    parameters.TimeOut = 5;
    Configure(parameters);
    const std::string stored = testing::ReadFile(env_.DataFolder() / "CVConfig.xml");
    // The two checks belong together: the prefix shows that the password was sealed, and the
    // second search that no clear copy was stored beside it.
    EXPECT_NE(stored.find("cvsec1:"), std::string::npos);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);

    int done = 0;
    EXPECT_EQ(RunTask(done), std::vector<std::string>{});
    EXPECT_EQ(done, 1);
    EXPECT_EQ(testing::ReadFile(local() / "orders.csv"), "1,2,3");
    EXPECT_FALSE(fs::exists(server_.root() / "out" / "orders.csv"));

    // Nothing left: the failure text reaches the engine.
    done = 0;
    // The outcomes exclude each other: a good run raises WorkDone once and no error, a failed one
    // raises one error and no WorkDone. The text is searched for, not compared whole, so the
    // engine may put its own words around it.
    const auto errors = RunTask(done);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("No files found."), std::string::npos) << errors[0];
    EXPECT_EQ(done, 0);
}

TEST_F(EngineRunTest, ACanceledRunIsCanceledInTheLogAndTheStatus) {
    // Three files, so that one can be finished before the stop and two are left that must not
    // arrive.
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        testing::WriteFile(local() / name, name);
    }
    Instance parameters;
    parameters.Host = server_.host();
    parameters.UserId = testing::kUser;
    parameters.Password = testing::kPassword;
    parameters.LocalPath = local().string();
    parameters.Upload = true;
    parameters.TimeOut = 5;
    Configure(parameters);

    // The listener asks to stop once the first file is sent, and keeps asking, as the
    // scheduler pane does.
    engine::Runner runner;
    // A Runner is used here because the test also checks the stored status and the log file,
    // beyond the events that RunTask collects.
    runner.TaskName = "Fetch";
    int complete = 0;
    // Kept outside the listener so that the request lasts: once the message for 1.txt has set it,
    // each later update gets cancel set to true whatever its text is.
    bool stop = false;
    com::ScopedConnection a = runner.Complete.Connect([&] { ++complete; });
    com::ScopedConnection b =
        runner.StatusUpdate.Connect([&](std::string& message, int32_t&, int32_t&, bool& cancel) {
            stop = stop || message == "File: 1.txt complete";
            cancel = stop;
        });
    runner.ExecuteBackground();
    // Complete is raised for a canceled run too, so it says that the run is over and not that it
    // succeeded.
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(testing::FileNames(server_.root()), std::vector<std::string>{"1.txt"});
    const engine::CVTaskStatus status = env_.Status("Fetch");
    EXPECT_EQ(status.LastRunStatus, "Canceled");
    // The last run time stays unset, so a canceled run does not pass for one that took place.
    EXPECT_FALSE(status.LastRunTime.IsSet());
    const std::string log =
        testing::ReadFile(env_.CommonData() / "Dravenhollow" / "Corvalin" / "Logs" / "Fetch.Log");
    EXPECT_NE(log.find("FTP Task Canceled: Fetch"), std::string::npos) << log;
    EXPECT_EQ(log.find("FTP Task completed"), std::string::npos) << log;
}

}  // namespace
}  // namespace corvalin::ftp
