// The company file dialog against the company stand-in, with the setting that names the
// company file the accounting program has open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config_app/database_editors/company_file_dialog.h"
#include "engine/config/cv_qb_file.h"
#include "engine/config/cv_qb_files.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/company/request_processor.h"
#include "tests/config_app_database_editors/editors_test_support.h"

namespace corvalin::config_app {
namespace {

using testing::EditorsFixture;

// Drives CompanyFileDialog the way its window would: Begin starts a showing, Ok tries to take the
// open company file, and Result and Entry tell what came of it. The fixture names a freshly made
// company file in an environment setting, which single tests redirect or remove. Refusals and
// failures are read back from the fixture's prompter, through Texts() or its stored messages. This
// helper looks at the calling thread's shared accounting connection, which the tests expect to be
// closed again after success, refusal and failure alike.
bool SharedConnectionOpen() {
    return accounting::LibraryRoot::ForThread()->SharedConnection()->IsOpen();
}

// Sets just the path, name and type; the other fields keep the defaults of a new CVQBFile.
std::shared_ptr<engine::CVQBFile> Entry(const std::string& path, const std::string& name) {
    auto file = std::make_shared<engine::CVQBFile>();
    file->CompanyPath = path;
    file->CompanyName = name;
    file->CompanyType = "Desktop";
    return file;
}

class CompanyFileDialogTest : public ::testing::Test, public EditorsFixture {
  protected:
    void SetUp() override {
        company = testing::MakeSmallCompany(dir, "acme.qbc", "Acme Supplies");
        // The last argument 1 overwrites a value that is already there. The environment belongs to
        // the whole process, so TearDown has to remove the setting again or later tests would find
        // this test's company file named as open.
        setenv(company::kOpenCompanySetting, company.c_str(), 1);
    }
    void TearDown() override { unsetenv(company::kOpenCompanySetting); }
    std::string company;
};

TEST_F(CompanyFileDialogTest, TakesTheOpenCompanyFileAndClosesTheConnection) {
    CompanyFileDialog dialog(context);
    dialog.Begin();
    dialog.Ok();
    ASSERT_TRUE(dialog.Result()) << ::testing::PrintToString(Texts());
    auto entry = dialog.Entry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->CompanyPath, company);
    EXPECT_EQ(entry->CompanyName, "Acme Supplies");
    EXPECT_EQ(entry->CompanyType, "Desktop");
    // The dialog does not pick a version itself: the entry carries the same value as a
    // default-built CVQBFile.
    EXPECT_EQ(entry->QBXmlVersion, engine::CVQBFile{}.QBXmlVersion);
    EXPECT_FALSE(SharedConnectionOpen());
    EXPECT_EQ(config->QBFiles()->Count(), 0);  // the caller adds it

    // Cancel after an earlier success returns nothing.
    dialog.Begin();
    // Begin has already started a new showing here, so neither the result nor the entry of the
    // earlier Ok may survive the cancel.
    dialog.Cancel();
    EXPECT_FALSE(dialog.Result());
    EXPECT_FALSE(dialog.Entry());
}

TEST_F(CompanyFileDialogTest, RefusesAPathOrANameTheConfigurationHas) {
    std::string upper = company;
    // The whole path is put in capitals while the setting keeps the original, so the refusal below
    // shows that paths are compared without regard to case. The cast matters because toupper is
    // undefined for negative char values.
    for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    config->QBFiles()->AddExisting(Entry(upper, "Someone"));
    CompanyFileDialog dialog(context);
    dialog.Begin();
    dialog.Ok();
    EXPECT_FALSE(dialog.Result());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Currently open company file already exists."});
    EXPECT_EQ(prompter->messages[0].icon, controls::MessageIcon::Information);
    EXPECT_FALSE(SharedConnectionOpen());

    // The path clash is taken away and an entry with another path but the same name put in, so
    // only the name check can refuse this time.
    config->QBFiles()->Remove(upper);
    config->QBFiles()->AddExisting(Entry("/elsewhere/other.qbc", "Acme Supplies"));
    prompter->messages.clear();
    // Ok is pressed again without a new Begin: a refusal leaves the dialog ready for another try.
    dialog.Ok();
    EXPECT_FALSE(dialog.Result());
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "A company file with the name: Acme Supplies already exists."});
    EXPECT_FALSE(SharedConnectionOpen());

    // A name that differs only in letter case is another name.
    config->QBFiles()->Remove("/elsewhere/other.qbc");
    config->QBFiles()->AddExisting(Entry("/elsewhere/other.qbc", "ACME SUPPLIES"));
    dialog.Ok();
    EXPECT_TRUE(dialog.Result());
}

TEST_F(CompanyFileDialogTest, NoOpenCompanyShowsTheConnectionError) {
    // Replaces the fixture's setting with a path at which no file was made, so connecting fails.
    setenv(company::kOpenCompanySetting, dir.file("missing.qbc").c_str(), 1);
    CompanyFileDialog dialog(context);
    dialog.Begin();
    dialog.Ok();
    EXPECT_FALSE(dialog.Result());
    ASSERT_EQ(prompter->messages.size(), 1u);
    const auto& m = prompter->messages[0];
    EXPECT_EQ(m.icon, controls::MessageIcon::Critical);
    EXPECT_EQ(m.title, "Corvalin");
    // rfind with position 0 yields 0 only when the text starts with the given words. The error
    // detail between this opening and the closing advice is left unchecked, and is printed if the
    // check fails.
    EXPECT_EQ(m.text.rfind("Error connecting to company:  \r\n\r\n", 0), 0u) << m.text;
    EXPECT_NE(m.text.find("\r\n\r\nMake sure you have the company file open and you're logged in "
                          "as the Admin user."),
              std::string::npos);
    EXPECT_FALSE(SharedConnectionOpen());
}

// A file dialog that answers from a script and keeps what it was asked.
class ScriptedChooser : public FileChooser {
  public:
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
        // Kept in order, so a test can check the title and mode the dialog asked for as well as
        // how often it asked.
        requests.push_back(request);
        return answer;
    }
    // Empty until a test fills it in, which stands for the user cancelling. The same answer is
    // given to later requests until it is changed.
    std::optional<std::string> answer;
    std::vector<FileDialogRequest> requests;
};

TEST_F(CompanyFileDialogTest, AFileTheUserOpensIsTheOpenCompanyForOk) {
    // No setting names the open company: the user opens one from the dialog.
    unsetenv(company::kOpenCompanySetting);
    const std::string beta = testing::MakeSmallCompany(dir, "beta.qbc", "Beta Traders");
    CompanyFileDialog dialog(context);
    dialog.Begin();
    ScriptedChooser chooser;
    EXPECT_FALSE(dialog.OpenCompanyFile(chooser));  // cancelled: nothing changes
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].title, "Open Company File");
    EXPECT_FALSE(chooser.requests[0].save);

    // The file exists but holds plain text, so the failure comes from connecting to it and not
    // from a missing path. The message opens like the one for an absent company.
    chooser.answer = dir.file("not-a-company.qbc").string();
    { std::ofstream(*chooser.answer) << "plain text"; }
    EXPECT_FALSE(dialog.OpenCompanyFile(chooser));
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0].icon, controls::MessageIcon::Critical);
    EXPECT_EQ(prompter->messages[0].text.rfind("Error connecting to company:", 0), 0u);
    EXPECT_FALSE(SharedConnectionOpen());

    chooser.answer = beta;
    EXPECT_TRUE(dialog.OpenCompanyFile(chooser));
    EXPECT_EQ(dialog.OpenCompanyText(), "Open company file: " + beta);
    // The connection opened to try the file is closed again, so the Ok that follows has to reach
    // the company through the remembered choice.
    EXPECT_FALSE(SharedConnectionOpen());
    dialog.Ok();
    ASSERT_TRUE(dialog.Result()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(dialog.Entry()->CompanyPath, beta);
    EXPECT_EQ(dialog.Entry()->CompanyName, "Beta Traders");

    // It stays the open company for the program's run: the next showing finds it again.
    config->QBFiles()->AddExisting(dialog.Entry());
    dialog.Begin();
    dialog.Ok();
    EXPECT_EQ(Texts().back(), "Currently open company file already exists.");
}

}  // namespace
}  // namespace corvalin::config_app
