/*
 * Checks that log files can be mailed without giving away the configuration's passwords. One test
 * runs the masking alone over a sample text. The other hands a log list and a saved configuration
 * to the presenter, whose sender only records the message, and follows the paths from the
 * attachment list through that message to the mail command's arguments.
 */
#include "config_app/shell/send_logs.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "config_app/shell/logs.h"
#include "engine/config/cv_config.h"
#include "tests/config_app_shell/shell_test_env.h"

namespace corvalin::config_app {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SendLogs, MasksEveryPasswordOfTheConfiguration) {
    // A password can sit in an element of its own, in a connection string as PWD= or Password=, or
    // in XML escaped inside another element, so the sample holds each form.
    const std::string masked = MaskConfigurationText(
        "<CorvalinConfig>\r\n<DBPassword>pa55</DBPassword>\r\n"
        "<OverrideConnectionString>DRIVER={MariaDB};SERVER=db;UID=sa;PWD=s3cret;DATABASE=m</"
        "OverrideConnectionString>\r\n"
        "<Other>Provider=sqloledb;User Id=sa;Password=hidden</Other>\r\n"
        "<Parameters>&lt;Parameters&gt;&lt;Password&gt;ftp!&lt;/Password&gt;&lt;/Parameters&gt;</"
        "Parameters>\r\n"
        "<Password>mail</Password>\r\n</CorvalinConfig>");
    for (const char* secret : {"pa55", "s3cret", "hidden", "ftp!", "mail"})
        EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
    // Masking must stop at the semicolon after PWD=s3cret and leave the user name before it alone.
    EXPECT_NE(masked.find("DATABASE=m"), std::string::npos);
    EXPECT_NE(masked.find("UID=sa"), std::string::npos);
}

TEST(SendLogs, ListsEveryPathAndSendsOnlyExistingFilesAndTheMaskedConfiguration) {
    testing::ShellEnv env;
    env.WriteFixture();
    {
        engine::CVConfig config;
        config.Load();
        // Save puts the password on disk as an EDBPassword element, which the checks on both files
        // below look for.
        config.Databases()->Item(fixture::kDatabaseName)->DBPassword = "db-secret";
        config.Save();
    }
    engine::CVConfig config;
    ASSERT_EQ(config.Load(), 0);
    Logs logs;
    logs.Init(config);
    logs.Add("Extension", (env.Root() / "missing.Log").string(), "");
    std::vector<MailMessage> sent;
    SendLogsPresenter presenter(logs, config, std::make_shared<controls::RecordingPrompter>(),
                                [&](const MailMessage& message, std::string&) {
                                    sent.push_back(message);
                                    return true;
                                });
    // Three standard logs with their old copies, one extension log, configuration, status.
    const auto& list = presenter.AttachmentList();
    // Three logs give two paths each (0 to 5), the extension log one (6), then come configuration
    // and status: 6 + 1 + 2 = 9. The indexing below needs that size, hence the assert.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[4], list[5]);  // the mirror engine log's old copy is itself
    EXPECT_EQ(list[7], config.ConfigPath());
    EXPECT_EQ(list[8], config.StatusPath());
    EXPECT_EQ(presenter.Subject, "Please see attached log files");

    ASSERT_TRUE(presenter.Send());
    ASSERT_EQ(sent.size(), 1u);
    for (const std::string& path : sent[0].attachments)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    // SDK log, engine log, the mirror log twice and the masked configuration.
    ASSERT_EQ(sent[0].attachments.size(), 5u);
    const std::string copy = sent[0].attachments.back();
    EXPECT_NE(copy, config.ConfigPath());
    EXPECT_EQ(std::filesystem::path(copy).filename(), "CVConfig.xml");
    EXPECT_NE(ReadAll(config.ConfigPath()).find("<EDBPassword>"), std::string::npos);
    EXPECT_NE(ReadAll(copy).find("<EDBPassword>**********</EDBPassword>"), std::string::npos);
    EXPECT_NE(ReadAll(copy).find(fixture::kDatabaseName), std::string::npos);
    // The copy has the configuration's file name but another path, so it lies in another folder,
    // removed whole once the copy has been read.
    std::filesystem::remove_all(std::filesystem::path(copy).parent_path());

    const auto args = XdgEmailArguments(sent[0]);
    EXPECT_EQ(args.front(), "xdg-email");
    EXPECT_EQ(args.back(), presenter.To);
    EXPECT_EQ(std::count(args.begin(), args.end(), std::string("--attach")), 5);
}

}  // namespace
}  // namespace corvalin::config_app
