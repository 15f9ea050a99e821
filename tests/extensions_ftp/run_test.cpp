/*
 * Runs whole FTP tasks against the fixture server and checks four results: the return value, the
 * status text, the recorded log lines and status events, and the files left on both sides. Each
 * test gets its own server, local folder and recording context from the fixture, and `Config`
 * turns them into the parameter text handed to `Run`. The last two tests cover the packaging
 * instead: loading the plugin through the object registry, and the description that registers its
 * classes.
 */
#include "extensions/ftp/run.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/config/cv_extensions.h"
#include "engine/run/cv_log.h"
#include "extensions/ftp/config.h"
#include "platform/com/object_registry.h"
#include "tests/extensions_ftp/ftp_test_support.h"

namespace fs = std::filesystem;

namespace corvalin::ftp {
namespace {

using engine::cvLogEntryError;
using engine::cvLogEntryInfo;
using testing::FileNames;
using testing::FtpServer;
using testing::LogLine;
using testing::RecordingRunTime;
using testing::StatusCall;
using testing::WriteFile;

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(local()); }
    fs::path local() const { return dir_.path() / "local"; }
    // A parameter text as older configurations hold it: the password in plain.
    std::string Config(bool upload, const std::string& folder, bool deleteFiles = false) const {
        // The password is `kPassword` escaped by hand for XML, so the two have to be changed
        // together or every login fails.
        return "<Parameters><Host>" + server_.host() + "</Host><UserId>" + testing::kUser +
               "</UserId><Password>s3cret&amp;&lt;pw</Password><LocalPath>" + local().string() +
               "</LocalPath><TimeOut>5</TimeOut><RemoteFolder>" + folder +
               "</RemoteFolder><Upload>" + (upload ? "True" : "False") + "</Upload><DeleteFiles>" +
               (deleteFiles ? "True" : "False") + "</DeleteFiles></Parameters>";
    }

    FtpServer server_;
    corvalin::testing::TempDir dir_;
    std::shared_ptr<RecordingRunTime> rt_ = std::make_shared<RecordingRunTime>();
};

TEST_F(RunTest, DownloadOfTwoFiles) {
    WriteFile(server_.root() / "out" / "a.csv", "a");
    WriteFile(server_.root() / "out" / "b.csv", "b");
    FTPRun run;
    // A marker rather than an empty string, to show that a successful run does not write to the
    // status at all.
    std::string status = "untouched";
    // The interactive flag must make no difference to log or events. The second pass also
    // downloads over the files the first one left, with the same run object.
    for (bool interactive : {false, true}) {
        rt_->lines.clear();
        rt_->statuses.clear();
        EXPECT_EQ(run.Run(rt_, Config(false, "out"), interactive, status), 0);
        EXPECT_EQ(status, "untouched");
        EXPECT_EQ(rt_->lines,
                  (std::vector<LogLine>{{cvLogEntryInfo, 0, "FTP starting task: Nightly FTP"},
                                        {cvLogEntryInfo, 0, "Transfering file: a.csv"},
                                        {cvLogEntryInfo, 0, "File: a.csv complete"},
                                        {cvLogEntryInfo, 0, "Transfering file: b.csv"},
                                        {cvLogEntryInfo, 0, "File: b.csv complete"},
                                        {cvLogEntryInfo, 0, "FTP Task completed: Nightly FTP"}}));
        // The numbers are the file's position and the total; both the begin and the complete event
        // of a file carry the same position.
        EXPECT_EQ(rt_->statuses, (std::vector<StatusCall>{{"Transfering file: a.csv", 1, 2},
                                                          {"File: a.csv complete", 1, 2},
                                                          {"Transfering file: b.csv", 2, 2},
                                                          {"File: b.csv complete", 2, 2}}));
    }
    EXPECT_EQ(FileNames(local()), (std::vector<std::string>{"a.csv", "b.csv"}));

    // With DeleteFiles the server's copies go.
    EXPECT_EQ(run.Run(rt_, Config(false, "out", true), false, status), 0);
    EXPECT_EQ(FileNames(server_.root() / "out"), std::vector<std::string>{});
}

TEST_F(RunTest, EmptyRemoteFolderFails) {
    fs::create_directories(server_.root() / "out");
    FTPRun run;
    std::string status;
    // The constant does not fit a positive `int32_t`, so the cast turns it into the negative error
    // code that `Run` returns.
    EXPECT_EQ(run.Run(rt_, Config(false, "out"), false, status), int32_t(0x80040000));
    EXPECT_EQ(status, "No files found.");
    EXPECT_EQ(rt_->lines,
              (std::vector<LogLine>{{cvLogEntryInfo, 0, "FTP starting task: Nightly FTP"},
                                    {cvLogEntryError, 0, "Error: No files found."}}));
}

TEST_F(RunTest, UploadWithARefusedFile) {
    WriteFile(local() / "1.txt", "1");
    WriteFile(local() / "2_refuse.txt", "2");
    WriteFile(local() / "3.txt", "3");
    FTPRun run;
    std::string status;
    EXPECT_EQ(run.Run(rt_, Config(true, ""), false, status), kRunFailed);
    const std::string text =
        "Error Msg: 550 Upload refused by the test server.\r\nProcedure: FTPPut\r\n\r\n"
        "Error Source: Quellmark FTP Class";
    EXPECT_EQ(status, text);
    // The failure is logged twice, once for the file with status code -1 and once for the run with
    // 0.
    EXPECT_EQ(rt_->lines,
              (std::vector<LogLine>{
                  {cvLogEntryInfo, 0, "FTP starting task: Nightly FTP"},
                  {cvLogEntryInfo, 0, "Transfering file: 1.txt"},
                  {cvLogEntryInfo, 0, "File: 1.txt complete"},
                  {cvLogEntryInfo, 0, "Transfering file: 2_refuse.txt"},
                  {cvLogEntryError, -1, "Error transfering file 2_refuse.txt : " + text},
                  {cvLogEntryError, 0, "Error: " + text}}));
    EXPECT_EQ(FileNames(server_.root()), (std::vector<std::string>{"1.txt"}));
}

TEST_F(RunTest, CancelAtTheSecondBeginEndsCanceled) {
    WriteFile(local() / "1.txt", "1");
    WriteFile(local() / "2.txt", "2");
    rt_->cancelAt = 3;  // begin 1, complete 1, begin 2
    FTPRun run;
    std::string status;
    // A canceled run returns 0 with an empty status, just as a completed one does; only the last
    // log line tells them apart.
    EXPECT_EQ(run.Run(rt_, Config(true, ""), false, status), 0);
    EXPECT_EQ(status, "");
    EXPECT_EQ(rt_->lines.back(), (LogLine{cvLogEntryInfo, 0, "FTP Task Canceled: Nightly FTP"}));
    // The cancel came with the begin event of 2.txt, before its transfer, so that file must not be
    // on the server.
    EXPECT_EQ(FileNames(server_.root()), (std::vector<std::string>{"1.txt"}));

    // The same object run again without a cancel completes.
    rt_->cancelAt = 0;
    EXPECT_EQ(run.Run(rt_, Config(true, ""), false, status), 0);
    EXPECT_EQ(rt_->lines.back(), (LogLine{cvLogEntryInfo, 0, "FTP Task completed: Nightly FTP"}));
}

TEST_F(RunTest, BadHostAndBadParameters) {
    FTPRun run;
    std::string status;
    EXPECT_EQ(run.Run(rt_, "<Parameters><Host>bad/host</Host></Parameters>", false, status),
              kRunFailed);
    EXPECT_EQ(rt_->lines.back(),
              (LogLine{cvLogEntryError, 0, "Could not connect to host: bad/host"}));
    // The procedure named in the status separates a host text rejected at the start from a failed
    // connection, which names `FTPConnect` in the test below.
    EXPECT_NE(status.find("Procedure: FTPInitError"), std::string::npos);

    // Parameters that cannot be loaded leave `Run` as an exception, not as a return value with a
    // status text.
    EXPECT_THROW(run.Run(rt_, "<Parameters><TimeOut>40000</TimeOut></Parameters>", false, status),
                 com::ComError);
}

// A host that refuses the connection, or the login, is said as the run's first failure
// ("Could not connect to host: "), before any file, for an upload and for a download.
TEST_F(RunTest, ARefusedConnectionOrLoginIsSaidBeforeAnyFile) {
    WriteFile(local() / "1.txt", "1");
    WriteFile(server_.root() / "out" / "a.csv", "a");
    const std::string closed = testing::RefusingHost();

    auto withHost = [](std::string config, const std::string& host) {
        // 6 is the length of "<Host>", so `begin` is the first character of the value and the
        // replacement covers exactly the text up to the closing tag; 10 does the same for
        // "<Password>" below.
        const size_t begin = config.find("<Host>") + 6;
        return config.replace(begin, config.find("</Host>") - begin, host);
    };
    auto withPassword = [](std::string config, const std::string& password) {
        const size_t begin = config.find("<Password>") + 10;
        return config.replace(begin, config.find("</Password>") - begin, password);
    };
    const struct {
        const char* what;
        std::string config;
        std::string host;
        const char* reason;
    } cases[] = {
        {"refused upload", withHost(Config(true, ""), closed), closed, "Error Msg: "},
        {"refused download", withHost(Config(false, "out"), closed), closed, "Error Msg: "},
        {"login refused", withPassword(Config(false, "out"), "wrong"), server_.host(),
         "Error Msg: 530 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt_->lines.clear();
        FTPRun run;
        std::string status;
        EXPECT_EQ(run.Run(rt_, c.config, false, status), kRunFailed);
        // `rfind` with position 0 can match only at the start, which makes this a prefix test. The
        // refused login must also carry the server's 530 reply.
        EXPECT_EQ(status.rfind(c.reason, 0), 0u) << status;
        EXPECT_NE(status.find("Procedure: FTPConnect"), std::string::npos) << status;
        EXPECT_EQ(rt_->lines, (std::vector<LogLine>{
                                  {cvLogEntryInfo, 0, "FTP starting task: Nightly FTP"},
                                  {cvLogEntryError, 0, "Could not connect to host: " + c.host}}));
    }
    // Each side still holds just the file it began with, so nothing was transferred either way.
    EXPECT_EQ(FileNames(local()), (std::vector<std::string>{"1.txt"}));
    EXPECT_EQ(FileNames(server_.root() / "out"), (std::vector<std::string>{"a.csv"}));
}

TEST_F(RunTest, PluginRunsThroughTheRegistry) {
    // The folder holds only the library and its plugin file, so the objects created below have to
    // come from these copies.
    const fs::path plugins = dir_.path() / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(CVFTP_PLUGIN_LIBRARY, plugins / "libcvftp.so");
    fs::copy_file(CVFTP_PLUGIN_FILE, plugins / "cvftp.plugin");
    auto& registry = com::ObjectRegistry::Instance();
    // The registry is shared by the whole process, so its folder is put back at the end for later
    // tests. A failed `EXPECT` does not leave the function, so the restore is still reached.
    const fs::path saved = registry.PluginFolder();
    registry.SetPluginFolder(plugins);
    WriteFile(server_.root() / "x.txt", "x");
    auto run = com::CreateObjectAs<engine::CVTaskInterface>(kRunProgID);
    std::string status;
    EXPECT_EQ(run->Run(rt_, Config(false, ""), false, status), 0) << status;
    EXPECT_EQ(FileNames(local()), (std::vector<std::string>{"x.txt"}));
    // The cast succeeds only if the object made by the plugin has the same `Config` type this test
    // was built with.
    EXPECT_NE(std::dynamic_pointer_cast<ftp::Config>(com::CreateObject(kConfigProgID)), nullptr);
    registry.SetPluginFolder(saved);
}

TEST(FtpDescription, RegistersTheExtensionsClasses) {
    pugi::xml_document doc;
    // An `ASSERT` stops the test here, since the checks below would mean nothing without a loaded
    // description.
    ASSERT_TRUE(doc.load_file(CVFTP_DESCRIPTION_FILE));
    engine::CVExtensions extensions;
    extensions.FromDOM(doc);
    ASSERT_EQ(extensions.Count(), 1);
    auto ftp = extensions.Item("FTP");
    // The IDs in the description must equal the constants the plugin test creates its objects by;
    // otherwise the extension would be listed under names that differ from those.
    EXPECT_EQ(ftp->ConfigProgId, kConfigProgID);
    EXPECT_EQ(ftp->RunProgId, kRunProgID);
    EXPECT_FALSE(ftp->UsesQB);
    EXPECT_FALSE(ftp->UsesDB);
    EXPECT_EQ(ftp->LogFileUsage, engine::cvLogFileUsagePerTask);
}

}  // namespace
}  // namespace corvalin::ftp
