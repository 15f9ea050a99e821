// The task editor: loading every field, the checks of Save, what Save writes, the chunk box
// and the status entry it removes.
#include "config_app/task_editors/task_editor.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/config/cv_task_statuses.h"
#include "mirror/engine/report_storage.h"
#include "service/shared_data.h"
#include "tests/config_app_task_editors/editor_fixture.h"

namespace corvalin::config_app {
namespace {

using controls::MessageIcon;

// Reads in binary mode so that the "\r\n" line ends of the configuration file reach the
// comparisons unchanged. A file that cannot be opened reads as an empty string, not as an error,
// so two reads of a missing file would compare equal.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two tasks are stored before each test: "Nightly", a scheduled refresh of selected tables, and
// "Report", a chunked report. The tests judge the editor by the stored tasks, the saved files and
// the prompts that prompter_ records.
class TaskEditorTest : public testing::EditorTest {
  protected:
    void SetUp() override {
        AddTargets();
        auto task = config_->Tasks()->Add("Nightly");
        task->QBFile = env_.Company();
        task->DatabaseName = "Mirror";
        task->Operation = engine::cvOperRefresh;
        task->SetTables({"Customer", "Invoice"});
        task->RepeatUnits = engine::cvRptDaily;
        task->RepeatInterval = 2;
        // Day zero of OLE dates, so the value is a time of day alone: 3:15 is stored as the
        // fraction 3.25 / 24, about 0.135.
        task->StartTime = com::OleDate::FromCivil(1899, 12, 30, 3, 15, 0);
        task->MenuCaption = "Sync now";
        // No expectation reads this field or the three after it by name; the comparison of the
        // whole file shows that an editor save leaves them as they were.
        task->DateMacro = 6;
        task->ChunkByDate = true;
        task->DaysInChunk = 45;
        task->ReportAppend = true;
        auto report = config_->Tasks()->Add("Report");
        report->QBFile = env_.Company();
        report->DatabaseName = "Mirror";
        report->Operation = engine::cvOperReport;
        report->ReportTable = "plreport";
        report->ReportXML = testing::MakeReport()->XML();
        report->ReportChunkDays = 14;
        report->ReportGenericCols = true;
        // A fatal failure here makes GoogleTest skip the test body, so no test takes its starting
        // text from a file that was not written.
        ASSERT_EQ(config_->Save(), 0);
        statuses_ = std::make_shared<engine::CVTaskStatuses>();
    }
    // The editor is made at the first call, so a test can add tasks and status entries before it
    // exists. Later calls return the same object, which lets a test keep the reference from
    // Sections() across several Load calls. The service state is passed as a function over state_,
    // so it can change after the editor is made.
    TaskEditor& Editor() {
        if (!editor_)
            editor_ = std::make_unique<TaskEditor>(
                *config_, testing::SomeTables(), Services(), [this] { return state_; }, statuses_);
        return *editor_;
    }
    // Writes the configuration with the changes the editor made to its tasks and returns the file
    // as text. It uses EXPECT because an ASSERT cannot stand in a function that returns a value.
    std::string Saved() {
        EXPECT_EQ(config_->Save(), 0);
        return ReadFile(config_->ConfigPath());
    }

    std::shared_ptr<engine::CVTaskStatuses> statuses_;
    int32_t state_ = service::cvStateIdle;
    // Declared last so that it is destroyed first: the function given to the editor reads state_,
    // which must still exist then.
    std::unique_ptr<TaskEditor> editor_;
};

// Loads and saves each task without touching a control. Comparing the whole file byte for byte
// catches a field that the save drops, rounds or reorders even if no expectation names it.
TEST_F(TaskEditorTest, LoadingShowsEveryFieldAndSavingUnchangedChangesNothing) {
    for (const char* name : {"Nightly", "Report"}) {
        const std::string before = ReadFile(config_->ConfigPath());
        Editor().Load(name);
        EXPECT_EQ(Editor().Name(), name);
        EXPECT_EQ(Editor().Sections().CompanyText(), "Sample Company");
        EXPECT_EQ(Editor().Sections().DatabaseText(), "Mirror");
        ASSERT_TRUE(Editor().Save()) << name;
        EXPECT_EQ(Saved(), before) << name;
    }
    // The loop ended on "Report", so the expectations from here on read that task.
    TaskSections& s = Editor().Sections();
    EXPECT_EQ(s.OperationText(), "Refresh Report");
    EXPECT_EQ(s.ReportTable, "plreport");
    EXPECT_EQ(s.ReportLabel(), "Profit And Loss Standard");
    EXPECT_TRUE(Editor().Chunked());
    EXPECT_EQ(Editor().ChunkText, "14");
    EXPECT_TRUE(Editor().GenericColumns);
    EXPECT_TRUE(prompter_->messages.empty());
}

TEST_F(TaskEditorTest, AnEditChangesOnlyWhatWasEdited) {
    const std::string before = ReadFile(config_->ConfigPath());
    Editor().Load("Nightly");
    TaskSections& s = Editor().Sections();
    EXPECT_EQ(s.OperationText(), "Refresh from Quickbooks");
    EXPECT_FALSE(s.AllTables());
    EXPECT_EQ(s.SelectedTables(), (std::vector<std::string>{"Customer", "Invoice"}));
    EXPECT_TRUE(s.Scheduled());
    EXPECT_EQ(s.Interval(), 2);
    EXPECT_EQ(s.UnitText(), "Days");
    EXPECT_TRUE(Editor().MenuChecked());
    s.SetTableSelected(0, true);  // "Account"
    Editor().Caption = "Sync all";
    ASSERT_TRUE(Editor().Save());
    std::string expected = before;
    // A replace of length 0 is an insertion. "Account" goes before "Customer" because the tables
    // are written in the order of the list, not of selection. SetUp gives "Report" no tables, so
    // the first match belongs to "Nightly".
    expected.replace(expected.find("<Table>Customer</Table>"), 0, "<Table>Account</Table>\r\n");
    // Searched for only after the insertion, as text behind the new line has moved. A text not
    // found would give npos and make replace throw.
    expected.replace(expected.find("Sync now"), 8, "Sync all");
    EXPECT_EQ(Saved(), expected);
}

// The list offers every table a load can load; an update of selected tables refuses those it
// writes back nothing of ("Terms"), naming them, so the task never fails on them at its run.
TEST_F(TaskEditorTest, AnUpdateOfATableItWritesBackNothingOfIsRefusedNamingIt) {
    // The names are given out of alphabetical order, yet the indexes used below follow it: 0 is
    // "Invoice", 1 "Price Level" and 2 "Terms".
    TaskSections s(TaskSections::Window::Editor, *config_, {"Terms", "Invoice", "Price Level"},
                   Services());
    const auto& operations = TaskSections::Operations();
    for (int i = 0; i < static_cast<int>(operations.size()); ++i)
        if (OperationFromCaption(operations[static_cast<size_t>(i)]) == engine::cvOperUpdateQB)
            s.SelectOperation(i);
    ASSERT_EQ(s.Operation(), engine::cvOperUpdateQB);
    EXPECT_EQ(s.UnservedUpdateTablesProblem(), "");  // all tables
    s.ChooseAllTables(false);
    s.SetTableSelected(0, true);  // "Invoice"
    s.SetTableSelected(1, true);  // "Price Level"
    EXPECT_EQ(s.UnservedUpdateTablesProblem(), "");
    s.SetTableSelected(2, true);  // "Terms"
    EXPECT_EQ(s.UnservedUpdateTablesProblem(),
              "An update writes back no change of Terms: take it out of the selected tables (a "
              "populate or refresh task loads it).");
    for (int i = 0; i < static_cast<int>(operations.size()); ++i)
        if (OperationFromCaption(operations[static_cast<size_t>(i)]) == engine::cvOperRefresh)
            s.SelectOperation(i);
    // The selection still holds "Terms"; only the operation changed, so the check belongs to
    // updates and not to the table list as such.
    EXPECT_EQ(s.UnservedUpdateTablesProblem(), "");

    Editor().Load("Nightly");
    for (int i = 0; i < static_cast<int>(operations.size()); ++i)
        if (OperationFromCaption(operations[static_cast<size_t>(i)]) == engine::cvOperUpdateQB)
            Editor().Sections().SelectOperation(i);
    EXPECT_TRUE(Editor().Save());  // Customer and Invoice: both written back
}

// One thing is broken at a time and mended before the next, so the six refused saves must give
// exactly six texts in this order. Choosing the online company and clearing the tables add no text
// of their own here.
TEST_F(TaskEditorTest, SaveChecksInOrderAndWritesNothingWhenOneRefuses) {
    Editor().Load("Report");
    TaskSections& s = Editor().Sections();
    s.ReportTable.clear();
    EXPECT_FALSE(Editor().Save());
    EXPECT_EQ(Editor().FocusTarget(), TaskEditor::Focus::ReportTable);
    s.ReportTable = "  ";  // blanks are no name
    EXPECT_FALSE(Editor().Save());
    s.ReportTable = "customer";  // the mirror's own table
    EXPECT_FALSE(Editor().Save());
    EXPECT_EQ(Editor().FocusTarget(), TaskEditor::Focus::ReportTable);
    s.ReportTable = "x";
    s.SelectCompany(1);  // the online company
    EXPECT_FALSE(Editor().Save());
    s.SelectCompany(0);
    s.SelectOperation(0);
    s.ChooseAllTables(false);
    s.ClearTables();
    EXPECT_FALSE(Editor().Save());
    s.ChooseAllTables(true);
    Editor().CheckMenu(true);
    Editor().Caption.clear();
    EXPECT_FALSE(Editor().Save());
    EXPECT_EQ(Editor().FocusTarget(), TaskEditor::Focus::Caption);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "You must specify a report table name.", "You must specify a report table name.",
                  mirror::MirrorTableNameMessage("customer"), kMsgReportOnline, kMsgNoTables,
                  "You must enter a menu caption"}));
    // By now the controls show the table "x" and the populate operation, so the old values here
    // prove that no refused save wrote a part of its fields.
    EXPECT_EQ(config_->Tasks()->Item("Report")->ReportTable, "plreport");
    EXPECT_EQ(config_->Tasks()->Item("Report")->Operation, engine::cvOperReport);
}

TEST_F(TaskEditorTest, AnOnlineTaskCannotBeSavedWithASchedule) {
    auto task = config_->Tasks()->Add("Online");
    task->QBFile = "QBOE";
    task->Operation = engine::cvOperPopulate;
    Editor().Load("Online");
    TaskSections& s = Editor().Sections();
    s.ChooseSchedule(true);  // refused at once: the stored company is online
    EXPECT_FALSE(s.Scheduled());
    // Index 4 is the report operation. It is refused for an online company, and the choice goes
    // back to index 0, the populate loaded with the task.
    s.SelectOperation(4);
    EXPECT_EQ(s.OperationIndex(), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kMsgScheduleOnline, kMsgReportOnline}));
    EXPECT_TRUE(Editor().Save());
    EXPECT_EQ(task->RepeatUnits, engine::cvRptNone);

    // A desktop task moved to the online company with its schedule: Save refuses once.
    prompter_->messages.clear();
    Editor().Load("Nightly");
    s.SelectCompany(1);
    EXPECT_FALSE(Editor().Save());
    EXPECT_EQ(Texts(), std::vector<std::string>{kMsgScheduleOnline});
    // The refused save has switched the schedule off in the controls without writing the task, so
    // the second Save goes through and stores the new company with no schedule.
    EXPECT_FALSE(s.Scheduled());
    EXPECT_EQ(config_->Tasks()->Item("Nightly")->QBFile, env_.Company());
    EXPECT_TRUE(Editor().Save());
    EXPECT_EQ(config_->Tasks()->Item("Nightly")->QBFile, "QBOE");
    EXPECT_EQ(config_->Tasks()->Item("Nightly")->RepeatUnits, engine::cvRptNone);
}

// Leaving the box and saving treat a number below 7 differently: leaving refuses it, while Save
// stores 30 in its place. Text that is not a plain whole number up to 32767 is refused by both.
TEST_F(TaskEditorTest, TheChunkBoxRefusesSmallAndOversizedValues) {
    Editor().Load("Report");
    Editor().ChunkText = "5";
    EXPECT_FALSE(Editor().LeaveChunk());
    EXPECT_EQ(Texts().back(), kMsgChunkTooSmall);
    EXPECT_EQ(prompter_->messages.back().icon, MessageIcon::Information);
    EXPECT_EQ(Editor().FocusTarget(), TaskEditor::Focus::Chunk);
    // Saved without leaving the box: below 7 becomes 30.
    ASSERT_TRUE(Editor().Save());
    EXPECT_EQ(config_->Tasks()->Item("Report")->ReportChunkDays, 30);
    // Digits only, as every numeric box of the program reads them.
    for (const char* text : {"40000", "32768", "12x", "1,5", "14.5", "1e3", "abc"}) {
        // 32768 is one more than a signed 16-bit value holds; "14.5" and "1e3" are numbers that a
        // looser parser would let through.
        Editor().ChunkText = text;
        EXPECT_FALSE(Editor().LeaveChunk()) << text;
        EXPECT_EQ(Texts().back(), kMsgNumericOnly);
        EXPECT_FALSE(Editor().Save()) << text;
        EXPECT_EQ(config_->Tasks()->Item("Report")->ReportChunkDays, 30) << text;
    }
    Editor().ChunkText = "32767";
    EXPECT_TRUE(Editor().LeaveChunk());
    ASSERT_TRUE(Editor().Save());
    EXPECT_EQ(config_->Tasks()->Item("Report")->ReportChunkDays, 32767);
    Editor().ChooseChunked(false);
    ASSERT_TRUE(Editor().Save());
    EXPECT_EQ(config_->Tasks()->Item("Report")->ReportChunkDays, 0);
    // The text is set while the box is off; turning chunks on is what brings a number below 7 up
    // to 30.
    Editor().ChunkText = "3";
    Editor().ChooseChunked(true);
    EXPECT_EQ(Editor().ChunkText, "30");
}

TEST_F(TaskEditorTest, SaveRemovesTheStatusEntryAndWarnsWhileTheServiceRuns) {
    statuses_->Add("Nightly")->LastRunStatus = "Success";
    statuses_->Add("Report")->LastRunStatus = "Success";
    ASSERT_EQ(statuses_->Save(), 0);
    state_ = service::cvStateRunning;
    Editor().Load("Nightly");
    Editor().Caption = "Other";
    ASSERT_TRUE(Editor().Save());
    EXPECT_EQ(Texts(), std::vector<std::string>{kMsgServiceRunning});
    // A second object reads the file, so the test sees that the removal was written and not only
    // made in memory.
    engine::CVTaskStatuses reread;
    reread.Load();
    EXPECT_FALSE(reread.ItemExists("Nightly"));
    EXPECT_TRUE(reread.ItemExists("Report"));
    // Paused does not count as running: the count stays at the one message from before. The entry
    // of "Nightly" is already gone by now, and Save still succeeds.
    state_ = service::cvStatePaused;
    ASSERT_TRUE(Editor().Save());
    EXPECT_EQ(prompter_->messages.size(), 1u);
}

// The editor has to tell a field that was edited from one that the controls merely show
// differently. An untouched field keeps its stored value, even one that Save would correct after
// an edit.
TEST_F(TaskEditorTest, TasksTheControlsCannotShowAsStoredSaveUnchanged) {
    // Hand-made tasks with what the controls cannot show as it is: an interval outside 1-59,
    // tables in another letter case and order, a start time with a date, a chunk below 7, an
    // unknown database and table, an unscheduled task's interval.
    auto add = [&](const char* name, int32_t operation) {
        // The pointer returned is to the task the configuration holds, so expectations can read
        // ninety and unknown directly after the editor has saved.
        auto task = config_->Tasks()->Add(name);
        task->QBFile = env_.Company();
        task->DatabaseName = "Mirror";
        task->Operation = operation;
        return task;
    };
    auto ninety = add("Ninety", engine::cvOperRefresh);
    ninety->SetTables({"invoice", "customer"});
    ninety->RepeatUnits = engine::cvRptMins;
    ninety->RepeatInterval = 90;
    ninety->MenuCaption = "Every ninety";
    auto dated = add("Dated", engine::cvOperPopulate);
    dated->RepeatUnits = engine::cvRptDaily;
    dated->RepeatInterval = 0;
    dated->StartTime = com::OleDate::FromCivil(2024, 1, 15, 2, 30, 0);
    auto chunks = add("Small chunks", engine::cvOperReport);
    chunks->ReportTable = "plreport";
    chunks->ReportMemorizedName = "Monthly P&L";
    chunks->ReportChunkDays = 3;
    auto unknown = add("Unknown", engine::cvOperUpdateQB);
    unknown->DatabaseName = "Gone";
    unknown->SetTables({"Customer", "No Such Table"});
    auto unscheduled = add("Unscheduled", engine::cvOperFullSync);
    unscheduled->RepeatInterval = 7;
    const std::string before = Saved();
    for (const char* name : {"Ninety", "Dated", "Small chunks", "Unknown", "Unscheduled"}) {
        Editor().Load(name);
        ASSERT_TRUE(Editor().Save()) << name << ::testing::PrintToString(Texts());
        EXPECT_EQ(Saved(), before) << name;
    }

    // The loaded values are what the controls show: "customer" is selected.
    Editor().Load("Ninety");
    EXPECT_EQ(Editor().Sections().Interval(), 90);
    EXPECT_EQ(Editor().Sections().SelectedTables(),
              (std::vector<std::string>{"Customer", "Invoice"}));
    // One field changed: only its line changes.
    Editor().Caption = "Every ninety minutes";
    ASSERT_TRUE(Editor().Save());
    std::string expected = before;
    expected.replace(expected.find("Every ninety"), 12, "Every ninety minutes");
    EXPECT_EQ(Saved(), expected);

    // An edited field is brought into its range, and edited tables are the list's.
    Editor().Load("Ninety");
    // The same number as loaded, but set through the control, so it counts as an edit: 90 is above
    // 59 and is stored as 59.
    Editor().Sections().SetInterval(90);
    Editor().Sections().SetTableSelected(0, true);  // "Account"
    ASSERT_TRUE(Editor().Save());
    EXPECT_EQ(ninety->RepeatInterval, 59);
    EXPECT_EQ(ninety->Tables(), (std::vector<std::string>{"Account", "Customer", "Invoice"}));
    Editor().Load("Unknown");
    Editor().Sections().SelectDatabase(0);
    // Touching the selection replaces the stored tables with the list's: "No Such Table" is not in
    // the list and drops out, while "Customer" stays selected.
    Editor().Sections().SetTableSelected(0, true);
    ASSERT_TRUE(Editor().Save());
    EXPECT_EQ(unknown->DatabaseName, "Mirror");
    EXPECT_EQ(unknown->Tables(), (std::vector<std::string>{"Account", "Customer"}));
}

// The fixture records each call for a report in reportCalls_ with its path and XML. No nextReport_
// is set here, so the call ends as a cancel, and the label and definition must stay.
TEST_F(TaskEditorTest, TheReportButtonPassesTheStoredDefinitionAndKeepsTheOldOnCancel) {
    Editor().Load("Report");
    const std::string label = Editor().Sections().ReportLabel();
    Editor().Sections().ChooseReport();
    ASSERT_EQ(reportCalls_.size(), 1u);
    EXPECT_EQ(reportCalls_[0].path, env_.Company());
    EXPECT_EQ(reportCalls_[0].xml, config_->Tasks()->Item("Report")->ReportXML);
    EXPECT_EQ(Editor().Sections().ReportLabel(), label);
    ASSERT_NE(Editor().Sections().Report(), nullptr);
}

}  // namespace
}  // namespace corvalin::config_app
