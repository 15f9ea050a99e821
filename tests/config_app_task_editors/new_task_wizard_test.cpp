// The new-task wizard: page flow, checks, summary lines and the fields it writes.
#include "config_app/task_editors/new_task_wizard.h"

#include <gtest/gtest.h>

#include "engine/config/config_names.h"
#include "mirror/engine/report_storage.h"
#include "tests/config_app_task_editors/editor_fixture.h"

namespace corvalin::config_app {
namespace {

using controls::MessageButtons;
using controls::MessageIcon;
using controls::MessageResult;

// Drives the wizard without a window. A run goes through Begin and Activate, then one Next per
// page, with choices made through Sections(), and ends with a result once the last page accepts a
// name. Refusals and questions land in the recording prompter, whose queued answers decide how the
// wizard goes on. One wizard object serves a whole test, so references to its sections and a
// second Begin work on the same state. The tests that need companies and databases add them to the
// configuration before Begin.
class WizardTest : public testing::EditorTest {
  protected:
    NewTaskWizard& Wizard() {
        // Made on first use, so a test can change the configuration first, and then kept, so that
        // what one run leaves behind is there for the next.
        if (!wizard_)
            wizard_ = std::make_unique<NewTaskWizard>(*config_, testing::SomeTables(), Services());
        return *wizard_;
    }
    // Begins a run and passes page 1 with the given company entry.
    void ToPage2(int company = 0) {
        // Entry 0 is the desktop company and entry 1 the online one. An ASSERT that fails here
        // leaves only this helper, not the calling test.
        AddTargets();
        Wizard().Begin();
        ASSERT_TRUE(Wizard().Activate());
        Wizard().Sections().SelectCompany(company);
        Wizard().Next();
        ASSERT_EQ(Wizard().Page(), 2);
    }

    std::unique_ptr<NewTaskWizard> wizard_;
};

TEST_F(WizardTest, WithoutADatabaseOrACompanyTheRunEndsAtOnce) {
    Wizard().Begin();  // the database is configured, no company file
    // Activate both reports the problem and ends the run, so no page is ever passed and the result
    // stays null.
    EXPECT_FALSE(Wizard().Activate());
    EXPECT_TRUE(Wizard().Ended());
    EXPECT_EQ(Wizard().Result(), nullptr);
    ASSERT_EQ(prompter_->messages.size(), 1u);
    EXPECT_EQ(prompter_->messages[0].text, kMsgNoTargets);
    EXPECT_EQ(prompter_->messages[0].title, "Corvalin");
    EXPECT_EQ(prompter_->messages[0].icon, MessageIcon::Critical);
}

TEST_F(WizardTest, APopulateOfAllTablesWithoutScheduleWritesTheTaskAndTheSummaries) {
    ToPage2();
    EXPECT_TRUE(prompter_->messages.empty());  // the mirror's schema is complete
    EXPECT_EQ(Wizard().Summary(0), "Company: Sample Company");
    EXPECT_EQ(Wizard().Summary(1), "Database: Mirror");
    EXPECT_TRUE(Wizard().PrevVisible());
    // Page 2 is left at its defaults, which are to populate all tables.
    Wizard().Next();
    EXPECT_EQ(Wizard().Summary(2), "Populate from Quickbooks - all tables");
    Wizard().Next();
    EXPECT_EQ(Wizard().Summary(3), "Not scheduled");
    EXPECT_EQ(Wizard().NextCaption(), "Save");
    Wizard().Name = " Nightly";
    Wizard().Next();
    auto task = Wizard().Result();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Name, "Nightly");  // as the file keeps it: without surrounding blanks
    EXPECT_EQ(task->QBFile, env_.Company());
    EXPECT_EQ(task->DatabaseName, "Mirror");
    EXPECT_EQ(task->Operation, engine::cvOperPopulate);
    // No table names in the task stand for all tables.
    EXPECT_EQ(task->TableCount(), 0);
    // An unscheduled task has no unit, a zero interval and an unset start time; these three go
    // together.
    EXPECT_EQ(task->RepeatUnits, engine::cvRptNone);
    EXPECT_EQ(task->RepeatInterval, 0);
    EXPECT_FALSE(task->StartTime.IsSet());
    EXPECT_FALSE(task->Handle.empty());
    EXPECT_EQ(config_->Tasks()->Count(), 0);  // the caller adds it
}

TEST_F(WizardTest, AnIncompleteSchemaAsksWhetherToGoOn) {
    AddTargets();
    auto broken = config_->Databases()->Add("Empty");
    broken->SetDBTypeNumber(engine::cvDBTypeAccess);
    // The test creates no file at this path, so the schema check on leaving page 1 has something
    // to complain about.
    broken->SetDBName((env_.Root() / "empty.db").string());
    Wizard().Begin();
    ASSERT_TRUE(Wizard().Activate());
    // Entry 0 is "Mirror", which AddTargets put in first.
    Wizard().Sections().SelectDatabase(1);
    // The answers are used up in order: the first Next gets No and stays on page 1, the second
    // gets Yes and moves to page 2.
    prompter_->answers = {MessageResult::No, MessageResult::Yes};
    Wizard().Next();
    EXPECT_EQ(Wizard().Page(), 1);
    ASSERT_EQ(prompter_->messages.size(), 1u);
    const auto& question = prompter_->messages[0];
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    EXPECT_EQ(question.icon, MessageIcon::None);
    EXPECT_NE(question.text.find("\nContinue anyway?"), std::string::npos) << question.text;
    Wizard().Next();
    EXPECT_EQ(Wizard().Page(), 2);
    EXPECT_EQ(Wizard().Summary(1), "Database: Empty");
}

TEST_F(WizardTest, SelectedTablesNeedOneAndAreWrittenInListOrder) {
    ToPage2();
    // The section lists the names sorted, unlike SomeTables(): Account, Bill, Class, Customer,
    // Invoice, Vendor. Index 0 is therefore "Account" and index 1 "Bill".
    TaskSections& s = Wizard().Sections();
    s.ChooseAllTables(false);
    Wizard().Next();
    EXPECT_EQ(Wizard().Page(), 2);
    EXPECT_EQ(Texts(), std::vector<std::string>{kMsgNoTables});
    EXPECT_EQ(prompter_->messages[0].icon, MessageIcon::Exclamation);
    // "Bill" clicked before "Account": the list's order decides.
    s.SetTableSelected(1, true);
    s.SetTableSelected(0, true);
    Wizard().Next();
    EXPECT_EQ(Wizard().Page(), 3);
    EXPECT_EQ(Wizard().Summary(2), "Populate from Quickbooks - selected tables");
    // From page 3 the first two steps lead to page 1, and the third has no effect there.
    Wizard().Prev();
    Wizard().Prev();
    Wizard().Prev();
    EXPECT_EQ(Wizard().Page(), 1);
    EXPECT_FALSE(Wizard().PrevVisible());
    // Three steps lead to the name page again. The two selected tables must have survived the way
    // back and forth.
    Wizard().Next();
    Wizard().Next();
    Wizard().Next();
    Wizard().Name = "Two";
    Wizard().Next();
    ASSERT_NE(Wizard().Result(), nullptr);
    EXPECT_EQ(Wizard().Result()->Tables(), (std::vector<std::string>{"Account", "Bill"}));
}

TEST_F(WizardTest, AReportNeedsATableNameAndAReportAndIsKeptForTheNextRun) {
    ToPage2();
    TaskSections& s = Wizard().Sections();
    // Entry 4 is the report operation; it swaps the table list for the report fields.
    s.SelectOperation(4);
    EXPECT_TRUE(s.ReportsVisible());
    EXPECT_FALSE(s.TablesVisible());
    Wizard().Next();
    EXPECT_EQ(Wizard().FocusTarget(), NewTaskWizard::Focus::ReportTable);
    // The mirror's own tables, header or detail, history or system, in any case.
    const std::vector<std::string> mirrorTables = {"Customer", "invoicelinedetail", "HISTORY",
                                                   " error_table", "Cv_Log"};
    // Each name is refused whatever its letter case or leading blank, yet the message is built
    // from the name as typed.
    for (const std::string& name : mirrorTables) {
        s.ReportTable = name;
        Wizard().Next();
        EXPECT_EQ(Wizard().Page(), 2) << name;
        EXPECT_EQ(Wizard().FocusTarget(), NewTaskWizard::Focus::ReportTable);
        EXPECT_EQ(prompter_->messages.back().text, mirror::MirrorTableNameMessage(name));
    }
    // Blanks are no name; nor is one that keeps nothing a table name can hold.
    s.ReportTable = "   ";
    Wizard().Next();
    EXPECT_EQ(Wizard().Page(), 2);
    EXPECT_EQ(Texts().back(), "You must specify a table name.");
    s.ReportTable = "???";
    Wizard().Next();
    EXPECT_EQ(Wizard().Page(), 2);
    EXPECT_EQ(Texts().back(), mirror::ReportTableNameProblem("???"));
    EXPECT_NE(Texts().back().find("leaves no name"), std::string::npos);
    // Keeps only the very first message, the one about the missing name, so that the next
    // comparison sees just that one and the one about the missing report.
    prompter_->messages.resize(1);
    s.ReportTable = "plreport";
    // The name is now acceptable, so the check goes on to the report. While the name was bad, only
    // the name was reported.
    Wizard().Next();
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"You must specify a table name.", kMsgSelectReport}));
    EXPECT_EQ(Wizard().Page(), 2);
    nextReport_ = testing::MakeReport();
    s.ChooseReport();
    ASSERT_EQ(reportCalls_.size(), 1u);
    EXPECT_EQ(reportCalls_[0].path, env_.Company());  // the company of page 1
    // Nothing had been chosen before, so the dialog gets no definition to start from.
    EXPECT_EQ(reportCalls_[0].xml, "");
    EXPECT_EQ(s.ReportLabel(), "Profit And Loss Standard");
    Wizard().Next();
    Wizard().Next();
    Wizard().Name = "Report";
    Wizard().Next();
    auto first = Wizard().Result();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Operation, engine::cvOperReport);
    EXPECT_EQ(first->ReportTable, "plreport");
    EXPECT_EQ(first->ReportMemorizedName, "");
    EXPECT_EQ(first->ReportXML, nextReport_->XML());
    // Stored here by the test, as the wizard's caller would do, which makes the name "Report"
    // taken in the second run.
    config_->Tasks()->AddExisting(first);

    // A second run offers the same report and accepts it without a new choice.
    Wizard().Begin();
    ASSERT_TRUE(Wizard().Activate());
    // Page 1 is passed without selecting a company again.
    Wizard().Next();
    EXPECT_EQ(Wizard().Sections().OperationText(), "Refresh Report");
    EXPECT_EQ(Wizard().Sections().ReportLabel(), "Profit And Loss Standard");
    Wizard().Next();
    EXPECT_EQ(Wizard().Page(), 3);
    Wizard().Next();
    Wizard().Name = "REPORT";  // letter case does not make a name new
    Wizard().Next();
    EXPECT_EQ(Texts().back(), "Duplicate task name");
    Wizard().Name = " Report ";  // the file keeps names without surrounding blanks
    Wizard().Next();
    EXPECT_EQ(Texts().back(), "Duplicate task name");
    for (const char* empty : {"", "  "}) {
        Wizard().Name = empty;
        Wizard().Next();
        EXPECT_EQ(Texts().back(), "Please specify a task name");
    }
    // The hexadecimal escape ends at the blank, so the name is "Report", U+0001 and " 2".
    Wizard().Name = "Report\x01 2";
    Wizard().Next();
    EXPECT_EQ(Texts().back(),
              "The task name holds the control character U+0001 after \"Report\", which a name "
              "cannot hold. Remove it.");
    EXPECT_EQ(Wizard().FocusTarget(), NewTaskWizard::Focus::Name);
    // The file drops U+FFFE and U+FFFF: "Report" + U+FFFE beside "Report" would be written as
    // a second "Report". A C1 control is no more a name's.
    const std::pair<const char*, const char*> unkept[] = {
        {"Report\xEF\xBF\xBE", "the character U+FFFE after \"Report\""},
        {"Rep\xEF\xBF\xBFort", "the character U+FFFF after \"Rep\""},
        {"Report\xC2\x85", "the control character U+0085 after \"Report\""},
    };
    // Only the description of the character differs between the messages; the text around it is
    // the same.
    for (const auto& [name, character] : unkept) {
        Wizard().Name = name;
        Wizard().Next();
        EXPECT_EQ(Texts().back(), std::string("The task name holds ") + character +
                                      ", which a name cannot hold. Remove it.");
        // The result of the first run is gone since the second Begin, and a refused name sets no
        // new one.
        EXPECT_EQ(Wizard().Result(), nullptr);
    }
    Wizard().Name = "Report 2";
    Wizard().Next();
    ASSERT_NE(Wizard().Result(), nullptr);
    // The second run must give a task of its own; handing back the first would change a task
    // already in the configuration.
    EXPECT_NE(Wizard().Result(), first);
    EXPECT_EQ(Wizard().Result()->ReportXML, first->ReportXML);
}

TEST_F(WizardTest, AMemorizedReportIsWrittenByItsNameAlone) {
    ToPage2();
    TaskSections& s = Wizard().Sections();
    s.SelectOperation(4);
    s.ReportTable = "t";
    nextReport_ = testing::MakeReport("Monthly P&L");
    s.ChooseReport();
    EXPECT_EQ(s.ReportLabel(), "Monthly P&L");
    Wizard().Next();
    ASSERT_EQ(Wizard().Page(), 3);
    // A separate task shows what WriteReport alone writes: with a memorized name, the definition
    // stays empty.
    engine::CVTask task;
    s.WriteReport(task);
    EXPECT_EQ(task.ReportMemorizedName, "Monthly P&L");
    EXPECT_EQ(task.ReportXML, "");
}

TEST_F(WizardTest, DailySchedulesWriteTheStartTimeAndHourlyOnesKeepIt) {
    ToPage2();
    Wizard().Next();
    TaskSections& s = Wizard().Sections();
    // Turning the schedule on starts with a daily repeat at interval 1, as the summary below
    // shows.
    s.ChooseSchedule(true);
    EXPECT_TRUE(s.StartTimeEnabled());
    Wizard().Next();
    EXPECT_EQ(Wizard().Summary(3), "Repeat every 1 Days");
    // The reference is held across Prev and Next, so the wizard has to go on editing this same
    // task object.
    auto& task = *Wizard().Sections().Task();
    EXPECT_EQ(task.RepeatUnits, engine::cvRptDaily);
    EXPECT_EQ(task.RepeatInterval, 1);
    EXPECT_EQ(task.StartTime.value(), InitialStartTime().value());
    Wizard().Prev();
    // Cleared so that a start time written by the hourly schedule would show up in the last check.
    task.StartTime = com::OleDate();
    // Unit 1 is hours, for which the start time cannot be entered.
    s.SelectUnit(1);
    EXPECT_FALSE(s.StartTimeEnabled());
    s.SetInterval(3);
    Wizard().Next();
    EXPECT_EQ(Wizard().Summary(3), "Repeat every 3 Hours");
    EXPECT_EQ(task.RepeatUnits, engine::cvRptHours);
    EXPECT_EQ(task.RepeatInterval, 3);
    EXPECT_FALSE(task.StartTime.IsSet());
}

TEST_F(WizardTest, TheOnlineCompanyHasNoReportsAndNoSchedule) {
    ToPage2(/*company=*/1);
    TaskSections& s = Wizard().Sections();
    EXPECT_EQ(s.Task()->QBFile, "QBOE");
    s.SelectOperation(4);
    // The refused choice falls back to entry 0, so the table list is shown again.
    EXPECT_EQ(s.OperationIndex(), 0);
    EXPECT_TRUE(s.TablesVisible());
    EXPECT_TRUE(s.FiltersVisible());
    // Entry 1 is the refresh, which takes no filters.
    s.SelectOperation(1);
    EXPECT_FALSE(s.FiltersVisible());
    Wizard().Next();
    s.ChooseSchedule(true);
    EXPECT_FALSE(s.Scheduled());
    EXPECT_FALSE(s.UnitEnabled());
    EXPECT_FALSE(s.StartTimeEnabled());
    // One message for each refused choice, in the order they were made, and nothing else.
    EXPECT_EQ(Texts(), (std::vector<std::string>{kMsgReportOnline, kMsgScheduleOnline}));
    for (const auto& message : prompter_->messages) EXPECT_EQ(message.icon, MessageIcon::Critical);
    Wizard().Next();
    Wizard().Name = "Online";
    Wizard().Next();
    ASSERT_NE(Wizard().Result(), nullptr);
    EXPECT_EQ(Wizard().Result()->Operation, engine::cvOperRefresh);
}

TEST_F(WizardTest, CancelReturnsNothing) {
    ToPage2();
    // Cancelled in the middle of a run, when a company and a database had already been accepted.
    Wizard().Cancel();
    EXPECT_TRUE(Wizard().Ended());
    EXPECT_EQ(Wizard().Result(), nullptr);
}

TEST_F(WizardTest, TwoCompaniesOfOneNameGiveThePathOfTheFirst) {
    AddTargets();
    auto twin = config_->QBFiles()->Add("/elsewhere/twin.qbw");
    twin->CompanyName = "Sample Company";
    Wizard().Begin();
    ASSERT_TRUE(Wizard().Activate());
    // Entry 2 is the twin, after the desktop and the online company. Its path differs, but the
    // task gets the path of the first entry bearing that name.
    Wizard().Sections().SelectCompany(2);
    Wizard().Next();
    EXPECT_EQ(Wizard().Sections().Task()->QBFile, env_.Company());
}

}  // namespace
}  // namespace corvalin::config_app
