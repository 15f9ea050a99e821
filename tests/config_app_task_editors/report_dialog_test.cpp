// The report selection dialog: the company file is open only while the dialog is shown, on
// every way out; the stored definition goes to the picker; the picker's report comes back.
#include "config_app/task_editors/report_dialog.h"

#include <gtest/gtest.h>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "tests/config_app_task_editors/editor_fixture.h"

namespace corvalin::config_app {
namespace {

// Runs the dialog's steps against a picker that only records what it is told. Begin hands over a
// stored definition if there is one, Activate opens the company file, HaveReport or Cancel ends
// the dialog, and End closes the file and gives the report or null. Whether the file is open is
// read from the thread's shared connection, which the dialog uses too.
class FakePicker : public ReportPickerHost {
  public:
    void ModifyReport(std::shared_ptr<accounting::QBReport> report,
                      const std::string& memorizedName) override {
        modified = std::move(report);
        modifiedName = memorizedName;
    }
    void SetGetReportOnOK(bool value) override { getReportOnOK = value; }
    std::string MemorizedReportName() const override { return memorized; }

    std::shared_ptr<accounting::QBReport> modified;
    // Starts with a value the dialog does not pass, so that an empty name handed over can be told
    // from no call at all. The flag below starts as true for the same reason.
    std::string modifiedName = "unset";
    bool getReportOnOK = true;
    std::string memorized;
};

class ReportDialogTest : public testing::EditorTest {
  protected:
    std::string OpenPath() {
        // An empty path means that no company is open.
        return accounting::LibraryRoot::ForThread()->SharedConnection()->CompanyPath();
    }
    FakePicker picker_;
};

TEST_F(ReportDialogTest, APickedReportComesBackAndTheCompanyIsClosed) {
    ReportDialog dialog(prompter_);
    dialog.Begin(picker_, env_.Company(), "");
    // With no stored definition, Begin leaves the picker alone.
    EXPECT_EQ(picker_.modified, nullptr);
    ASSERT_TRUE(dialog.Activate(picker_));
    EXPECT_EQ(dialog.StatusText(), "Connected");
    EXPECT_FALSE(picker_.getReportOnOK);
    EXPECT_EQ(OpenPath(), env_.Company());
    picker_.memorized = "Monthly";
    dialog.HaveReport(picker_, testing::MakeReport());
    EXPECT_TRUE(dialog.Ended());
    auto report = dialog.End();
    ASSERT_NE(report, nullptr);
    // The name came from the picker; the report itself was made without one.
    EXPECT_EQ(report->MemorizedName(), "Monthly");
    EXPECT_EQ(OpenPath(), "");
    EXPECT_TRUE(prompter_->messages.empty());
}

TEST_F(ReportDialogTest, AStoredDefinitionIsEditedAndACancelReturnsNothing) {
    const std::string xml = testing::MakeReport()->XML();
    ReportDialog dialog(prompter_);
    // The same dialog serves both runs, so the cancelled second run also shows that the first
    // run's report is not returned again.
    for (int run = 0; run < 2; ++run) {
        dialog.Begin(picker_, env_.Company(), xml);
        ASSERT_NE(picker_.modified, nullptr);
        EXPECT_EQ(picker_.modified->XML(), xml);
        EXPECT_EQ(picker_.modifiedName, "");  // never the caller's memorized name
        ASSERT_TRUE(dialog.Activate(picker_));
        if (run == 0)
            dialog.HaveReport(picker_, picker_.modified);
        else
            dialog.Cancel();  // the close box does the same
        EXPECT_EQ(dialog.End() != nullptr, run == 0);
        EXPECT_EQ(OpenPath(), "");
    }
}

TEST_F(ReportDialogTest, ACompanyThatCannotBeOpenedIsReportedOnceAndEndsTheDialog) {
    ReportDialog dialog(prompter_);
    dialog.Begin(picker_, (env_.Root() / "missing.qbw").string(), "");
    EXPECT_FALSE(dialog.Activate(picker_));
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.End(), nullptr);
    ASSERT_EQ(prompter_->messages.size(), 1u);
    // A search from the end limited to position 0 tests the beginning only; the error text that
    // follows is left open.
    EXPECT_EQ(prompter_->messages[0].text.rfind("Error connecting to company file:  \n", 0), 0u)
        << prompter_->messages[0].text;
    EXPECT_EQ(prompter_->messages[0].icon, controls::MessageIcon::Critical);
    EXPECT_EQ(OpenPath(), "");
}

TEST_F(ReportDialogTest, AnErrorWhileShownStillClosesTheCompany) {
    {
        // The inner block destroys the dialog before the last check, so closing the company rests
        // on its destructor.
        ReportDialog dialog(prompter_);
        dialog.Begin(picker_, env_.Company(), "");
        ASSERT_TRUE(dialog.Activate(picker_));
        ASSERT_EQ(OpenPath(), env_.Company());
        // Left without End(), as when an error unwinds the modal show.
    }
    EXPECT_EQ(OpenPath(), "");
}

}  // namespace
}  // namespace corvalin::config_app
