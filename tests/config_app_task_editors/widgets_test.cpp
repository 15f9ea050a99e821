// The faces driven offscreen as a user would. Tasks made by the new-task wizard's window
// (lists, options, the name box, Next and Save) are saved to the configuration file and run
// by the engine's runner against the company stand-in and the desktop mirror; the filters
// dialog saves what its controls show; the report dialog hosts the report picker and closes
// the company file whichever way it ends.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "config_app/task_editors/widgets/new_task_wizard_dialog.h"
#include "config_app/task_editors/widgets/report_dialog_window.h"
#include "config_app/task_editors/widgets/task_editor_dialog.h"
#include "config_app/task_editors/widgets/task_filters_dialog.h"
#include "config_app/task_editors/widgets/task_sections_view.h"
#include "controls/accounting/account_combo_model.h"
#include "controls/accounting/list_combo_model.h"
#include "controls/accounting/widgets/report_select_widget.h"
#include "controls/input/widgets/widget_support.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/run/runner.h"
#include "mirror/engine/report_storage.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/com_error.h"
#include "tests/config_app_task_editors/editor_fixture.h"
#include "tests/support/qt_environment.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/sales_writers.h"

namespace corvalin::config_app {
namespace {

// The variable exists for the call that sets it: it registers the Qt environment while globals are
// initialised, before the tests start. GoogleTest owns the object and runs its SetUp ahead of the
// first test.
const auto* const gQt = ::testing::AddGlobalTestEnvironment(
    new corvalin::testing::QtEnvironment("config_app_task_editors_widget_tests"));

// Handling an event can post further ones, such as those that follow showing a window, so a few
// passes are made and not a single one.
void Pump() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Takes a task from the wizard's window to a finished run: MakeTask drives the pages and saves the
// configuration, and Run then hands the task's name to the engine. Both work on what the fixture
// set up in config_ and env_.
class WizardRunTest : public testing::EditorTest {
  protected:
    // One scripted run of the wizard's window; the new task is added and the configuration
    // saved, as the program does.
    void MakeTask(const std::string& name, int operation, std::vector<std::string> tables = {}) {
        // One window serves all the tasks of a test, so each use must first reset it. Later calls
        // thus also test that nothing of the task before is left in the controls.
        if (!wizard_)
            wizard_ =
                std::make_unique<NewTaskWizardDialog>(*config_, SelectableTableNames(), Services());
        NewTaskWizardDialog& w = *wizard_;
        // The presenter starts a new task first, then the wizard goes back to its first page, and
        // Refresh comes after both so that the controls can show the new state.
        w.Presenter().Begin();
        w.restart();
        w.Refresh();
        w.show();
        Pump();  // the activation check
        w.next();
        // An ASSERT in this helper leaves only the helper; the calling test goes on, and its later
        // expectations can fail as a consequence.
        ASSERT_EQ(w.currentId(), 2);
        // The operation list is found by its place among the window's combo boxes, so adding one
        // ahead of it would shift the index.
        auto* operations = w.findChildren<QComboBox*>().at(2);
        // The operation codes start at 1 and the list at 0.
        operations->setCurrentIndex(operation - 1);
        if (operation == engine::cvOperReport) {
            w.Sections().ReportTableBox()->setText("plreport");
            // Set before the click, because the click asks the fixture's report service for a
            // definition and gets this one.
            nextReport_ = testing::MakeReport();
            for (auto* button : w.findChildren<QPushButton*>())
                if (button->text() == "&Select ...") button->click();
        } else if (!tables.empty()) {
            for (auto* option : w.findChildren<QRadioButton*>())
                if (option->text() == "S&elected Tables") option->setChecked(true);
            auto* list = w.findChild<QListWidget*>();
            // The list may come with tables already selected; without this they would be added to
            // those asked for.
            list->clearSelection();
            for (const std::string& table : tables)
                list->findItems(QString::fromStdString(table), Qt::MatchExactly)
                    .first()
                    ->setSelected(true);
        }
        // From here on each page must let the wizard pass with its values as they stand; the page
        // number checked after each step shows where it was refused.
        w.next();
        ASSERT_EQ(w.currentId(), 3);
        w.next();
        ASSERT_EQ(w.currentId(), 4);
        w.NameBox()->setText(QString::fromStdString(name));
        w.button(QWizard::FinishButton)->click();
        Pump();
        // The window closes only if Finish was accepted; a refused name would leave it open.
        ASSERT_FALSE(w.isVisible()) << name;
        auto task = w.Presenter().Result();
        ASSERT_NE(task, nullptr) << name;
        // The wizard only hands back a result. Until it is added and the configuration saved, the
        // runner could not find the task by its name.
        config_->Tasks()->AddExisting(task);
        ASSERT_EQ(config_->Save(), 0);
    }

    // Returns the errors the run reported, none for a good run. The list is read as soon as
    // ExecuteBackground returns, so the helper relies on the run being over by then.
    std::vector<std::string> Run(const std::string& task) {
        engine::Runner runner;
        runner.TaskName = task;
        std::vector<std::string> errors;
        // The connection must last through the run. It is declared after errors and so is released
        // first, and the handler cannot reach a list that is gone.
        com::ScopedConnection link =
            runner.Error.Connect([&](std::string& text) { errors.push_back(text); });
        runner.ExecuteBackground();
        return errors;
    }

    engine::testing::ProcessorScript script_;
    std::unique_ptr<NewTaskWizardDialog> wizard_;
};

TEST_F(WizardRunTest, TasksOfEachKindRunAgainstTheCompany) {
    // The writers are registered before any run, since the update and the full sync need them to
    // write invoices back.
    updater::RegisterUpdaterClasses();
    updater::RegisterSalesWriters();
    AddTargets();
    // Asked for as "Invoice", "Customer" but stored as "Customer", "Invoice": the order comes from
    // the list and not from the selection.
    MakeTask("Populate", engine::cvOperPopulate, {"Invoice", "Customer"});
    EXPECT_EQ(config_->Tasks()->Item("Populate")->Tables(),
              (std::vector<std::string>{"Customer", "Invoice"}));
    MakeTask("Refresh", engine::cvOperRefresh, {"Customer"});
    MakeTask("Update", engine::cvOperUpdateQB, {"Invoice"});
    MakeTask("Full sync", engine::cvOperFullSync, {"Invoice"});
    MakeTask("Report", engine::cvOperReport);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(prompter_->messages.empty()) << prompter_->messages.front().text;
    // The order matters: "Populate" loads the customers and invoices first, and the refresh,
    // update and full sync that follow work on those same tables.
    for (const char* task : {"Populate", "Refresh", "Update", "Full sync", "Report"}) {
        EXPECT_EQ(Run(task), std::vector<std::string>{}) << task;
        EXPECT_EQ(env_.Status(task).LastRunStatus, "Success") << task;
    }
    // A status of "Success" alone would not show that data arrived, so the rows of the mirror are
    // counted as well.
    EXPECT_GT(env_.MirrorRows("customer"), 0);
    EXPECT_GT(env_.MirrorRows("invoice"), 0);
    EXPECT_GT(env_.MirrorRows("plreport"), 0);
}

// Each refusal must leave the wizard on its page so that the user can mend the choice. The three
// expected texts come from the empty selection, the report table and the task name, in that order.
TEST_F(WizardRunTest, ARefusedStepShowsItsTextAndSavesNothing) {
    AddTargets();
    auto existing = config_->Tasks()->Add("Taken");
    existing->Operation = engine::cvOperPopulate;
    wizard_ = std::make_unique<NewTaskWizardDialog>(*config_, SelectableTableNames(), Services());
    NewTaskWizardDialog& w = *wizard_;
    w.Presenter().Begin();
    w.restart();
    w.Refresh();
    w.show();
    Pump();
    w.next();
    for (auto* option : w.findChildren<QRadioButton*>())
        if (option->text() == "S&elected Tables") option->setChecked(true);
    w.findChild<QListWidget*>()->clearSelection();
    w.next();
    EXPECT_EQ(w.currentId(), 2);
    // A report into one of the mirror's own tables is refused on the page.
    auto* operations = w.findChildren<QComboBox*>().at(2);
    operations->setCurrentIndex(engine::cvOperReport - 1);
    // Written in capitals to show that the comparison with the mirror's own table names ignores
    // letter case.
    w.Sections().ReportTableBox()->setText("CUSTOMER");
    w.next();
    EXPECT_EQ(w.currentId(), 2);
    // Back to a choice that the page accepts; otherwise the two steps that follow would not reach
    // the name page.
    operations->setCurrentIndex(engine::cvOperPopulate - 1);
    for (auto* option : w.findChildren<QRadioButton*>())
        if (option->text() == "&All Tables") option->setChecked(true);
    w.next();
    w.next();
    // Differs from the stored "Taken" only in letter case, and still counts as a duplicate.
    w.NameBox()->setText("TAKEN");
    w.button(QWizard::FinishButton)->click();
    Pump();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{kMsgNoTables, mirror::MirrorTableNameMessage("CUSTOMER"),
                                        "Duplicate task name"}));
    w.reject();
    EXPECT_EQ(w.Presenter().Result(), nullptr);
    // Only the task added at the start is there, so neither the refused finish nor the cancel left
    // a new one behind.
    EXPECT_EQ(config_->Tasks()->Count(), 1);
}

TEST_F(WizardRunTest, TheEditorWindowShowsAndKeepsAStoredIntervalOutsideItsRange) {
    AddTargets();
    auto task = config_->Tasks()->Add("Ninety");
    task->QBFile = env_.Company();
    task->Operation = engine::cvOperRefresh;
    task->SetTables({"customer"});
    task->RepeatUnits = engine::cvRptMins;
    task->RepeatInterval = 90;
    TaskEditorDialog editor(
        *config_, SelectableTableNames(), Services(), [] { return 0; },
        std::make_shared<engine::CVTaskStatuses>());
    editor.Load("Ninety");
    editor.show();
    Pump();
    auto* interval = editor.findChild<QSpinBox*>();
    ASSERT_NE(interval, nullptr);
    // A QSpinBox cuts a value to its range, so showing 90 requires the window to allow more than
    // the usual 59 for a loaded value.
    EXPECT_EQ(interval->value(), 90);
    auto* tables = editor.findChild<QListWidget*>();
    ASSERT_EQ(tables->selectedItems().size(), 1);
    EXPECT_EQ(tables->selectedItems().front()->text().toStdString(), "Customer");
    editor.SaveClicked();
    EXPECT_EQ(task->RepeatInterval, 90);
    // The list shows "Customer", but the selection was not touched, so the task keeps its own
    // spelling.
    EXPECT_EQ(task->Tables(), std::vector<std::string>{"customer"});
    // An edit of the field is brought into its range.
    editor.Load("Ninety");
    // 80 is below the 90 just loaded and still comes down to 59: room is made for the stored value
    // only, not for new ones.
    interval->setValue(80);
    EXPECT_EQ(interval->value(), 59);
    editor.SaveClicked();
    EXPECT_EQ(task->RepeatInterval, 59);
}

}  // namespace
}  // namespace corvalin::config_app

namespace corvalin::config_app {
namespace {

// Needs no fixture: the dialog works on a task of its own, and the fixed day makes "Last Week"
// start on Sunday 23 February 2025.
TEST(TaskFiltersDialogTest, APresetChosenInTheListIsSavedAndABadBlockRefused) {
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    auto task = std::make_shared<engine::CVTask>();
    TaskFiltersDialog dialog(prompter, com::OleDate::FromCivil(2025, 3, 5));
    dialog.Load(task);
    auto* dates = dialog.findChild<QComboBox*>();
    // Setting the index in code also sends the combo box's change signal, which is how the preset
    // reaches the presenter and fills the date boxes.
    dates->setCurrentIndex(dates->findText("Last Week"));
    EXPECT_EQ(dialog.Presenter().Box(0).ToIsoDate(), "2025-02-23");
    dialog.findChild<QCheckBox*>()->setChecked(true);
    auto* days = dialog.findChild<controls::ValidatingLineEdit*>();
    // The days can be typed only once chunking is ticked, so the box is ticked first.
    ASSERT_TRUE(days->isEnabled());
    days->setText("-5");
    dialog.SaveClicked();
    // Exactly one message: the text was set without the focus leaving the box, so only the save
    // speaks.
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0].text, kMsgNumericOnly);
    EXPECT_EQ(task->DateMacro, 0);
    days->setText("14");
    dialog.SaveClicked();
    EXPECT_EQ(task->DateMacro, 5);
    // The range is stored as its number, 5; the dates shown in the boxes are not written to the
    // task.
    EXPECT_FALSE(task->StartDate.IsSet());
    EXPECT_TRUE(task->ChunkByDate);
    EXPECT_EQ(task->DaysInChunk, 14);
}

}  // namespace
}  // namespace corvalin::config_app

namespace corvalin::config_app {
namespace {

// The connection to the company is shared by the whole thread, so a test that leaves it open would
// affect the next user of it. The helpers therefore open and close in pairs, and the tests read
// OpenPath to see whether the dialog did the same.
class ReportDialogWindowTest : public testing::EditorTest {
  protected:
    // An empty path means that no company is open.
    std::string OpenPath() {
        return accounting::LibraryRoot::ForThread()->SharedConnection()->CompanyPath();
    }
    // Full names of a company list, read with the company opened and closed again.
    std::vector<std::string> FullNames(const std::string& tag) {
        auto connection = accounting::LibraryRoot::ForThread()->SharedConnection();
        connection->Open("", "Corvalin", 2, env_.Company());
        std::vector<std::string> names;
        if (tag == "Account")
            for (const auto& a : controls::FetchAccounts(*connection)) names.push_back(a.FullName);
        else
            for (const auto& e : controls::FetchListEntriesOf(*connection, tag))
                names.push_back(e.fullName);
        // Closed again so that the dialog under test has to open the company itself, as it does in
        // the program.
        connection->Close();
        return names;
    }
    // The dialog as the program runs it on a stored definition: the picker is made and
    // started, the definition loaded, and only then the company file opened.
    std::unique_ptr<ReportDialogWindow> EditStored(const std::string& xml) {
        auto window = std::make_unique<ReportDialogWindow>(prompter_);
        // Keeps the window from connecting on its own when shown; the test calls Activate itself
        // and so decides when the company is opened.
        window->ConnectOnShow = false;
        window->Begin(env_.Company(), xml);
        EXPECT_TRUE(window->Activate());
        return window;
    }
    // OK pressed on the dialog's picker: the definition handed back (null when none).
    std::shared_ptr<accounting::QBReport> PressOk(ReportDialogWindow& window) {
        // OK can be refused, for example when a needed choice is missing. The dialog has then not
        // ended and stays in use, so End is called only after an accepted OK and null stands for a
        // refusal.
        window.Picker().ClickOk();
        return window.Presenter().Ended() ? window.End() : nullptr;
    }
};

// The cast gives an int whichever type the Qt version uses for sizes, so the result compares with
// plain numbers.
int SelectedCount(QTreeWidget* list) {
    return static_cast<int>(list->selectedItems().size());
}

// The definition is loaded before the lists of names exist. The test shows that entries are chosen
// once the lists arrive, and that an OK with nothing touched returns the same names, flags and
// status.
TEST_F(ReportDialogWindowTest, HostOrderOkOnAnUntouchedStoredReportKeepsItsFilters) {
    const auto accounts = FullNames("Account");
    const auto customers = FullNames("Customer");
    const auto classes = FullNames("Class");
    // The test indexes these lists below, so a company without enough entries must stop it here.
    ASSERT_GE(accounts.size(), 2u);
    ASSERT_FALSE(customers.empty());
    ASSERT_FALSE(classes.empty());
    auto stored = testing::MakeReport();
    auto& filter = stored->Filter();
    filter.AccountFilter().Names().Add(accounts[0]);
    filter.AccountFilter().Names().Add(accounts[1]);
    filter.EntityFilter().Names().Add(customers[0]);
    filter.EntityFilter().SetIncludeSubs(true);
    filter.ClassFilter().Names().Add(classes[0]);
    stored->SetPostingStatus(2);

    auto window = EditStored(stored->XML());
    controls::plReportSelectWidget& picker = window->Picker();
    // The lists came once the company was there, with the stored entries chosen, and the
    // frame that depends on the company's version is shown.
    EXPECT_EQ(SelectedCount(picker.Filter(0).nameList), 2);
    EXPECT_EQ(SelectedCount(picker.Filter(1).nameList), 1);
    EXPECT_TRUE(picker.Filter(1).includeSubs->isChecked());
    // Index 3 is the class filter; 0 is for accounts and 1 for entities.
    EXPECT_EQ(SelectedCount(picker.Filter(3).nameList), 1);
    EXPECT_FALSE(picker.PostingStatusFrame()->isHidden());

    auto report = PressOk(*window);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(prompter_->messages.empty()) << prompter_->messages.front().text;
    EXPECT_EQ(report->Filter().AccountFilter().Names().Items(),
              (std::vector<std::string>{accounts[0], accounts[1]}));
    EXPECT_EQ(report->Filter().EntityFilter().Names().Items(),
              std::vector<std::string>{customers[0]});
    EXPECT_TRUE(report->Filter().EntityFilter().IncludeSubs());
    EXPECT_EQ(report->Filter().ClassFilter().Names().Items(), std::vector<std::string>{classes[0]});
    EXPECT_EQ(report->PostingStatus(), 2);
}

TEST_F(ReportDialogWindowTest, HostOrderStoredFilterNamesTheCompanyNoLongerHasAreTold) {
    // A stored report filtered on an account and a class the company no longer has (renamed
    // or deleted since): they leave the filters, and the user hears which before OK can
    // store the changed definition; a filter left with no name becomes "All" only then.
    const auto accounts = FullNames("Account");
    ASSERT_FALSE(accounts.empty());
    auto stored = testing::MakeReport();
    auto& filter = stored->Filter();
    filter.AccountFilter().Names().Add(accounts[0]);
    // The comma is part of the name: it must come back as one entry in the message and not as two.
    filter.AccountFilter().Names().Add("Old Bank, Closed");
    filter.ClassFilter().Names().Add("East Region");

    auto window = EditStored(stored->XML());
    controls::plReportSelectWidget& picker = window->Picker();
    // One message covers both filters. Only the classes get the extra sentence, because the
    // accounts still have accounts[0] left while the class filter has become empty.
    ASSERT_EQ(prompter_->messages.size(), 1u);
    const auto& told = prompter_->messages.front();
    EXPECT_EQ(told.title, "Warning");
    EXPECT_EQ(told.icon, controls::MessageIcon::Exclamation);
    EXPECT_EQ(told.text,
              "The company file no longer has these names of the report's filters, so they have "
              "been taken out of them:\n\n"
              "Accounts: \"Old Bank, Closed\"\n"
              "Classes: \"East Region\"\n\n"
              "No class is left in the Classes filter: unless you choose others, the report will "
              "include all classes.");
    EXPECT_EQ(SelectedCount(picker.Filter(0).nameList), 1);
    // The filter stays on choosing by name although no name is left, so the user can pick another
    // class before OK.
    EXPECT_TRUE(picker.Filter(3).byName->isChecked());

    auto report = PressOk(*window);
    ASSERT_NE(report, nullptr);
    // Still the one message from loading: OK does not repeat the warning.
    EXPECT_EQ(prompter_->messages.size(), 1u);
    EXPECT_EQ(report->Filter().AccountFilter().Names().Items(),
              std::vector<std::string>{accounts[0]});
    EXPECT_EQ(report->Filter().ClassFilter().Names().Count(), 0);
}

TEST_F(ReportDialogWindowTest, HostOrderColumnsEditedBackToDefaultAreWrittenBack) {
    // A detail report: its columns can be chosen.
    auto stored = std::make_shared<accounting::QBReport>();
    // Takes the first detail report that needs neither an account nor a name chosen, so that OK
    // has nothing else to ask for. The ASSERT after the loop stops the test if no type fits.
    for (const auto& type : accounting::ReportTypes())
        if (type->ReportFamily() == 1 && !type->RequiresAccountSelection() &&
            !type->RequiresNameSelection()) {
            stored->SetReportType(type->Code());
            break;
        }
    ASSERT_NE(stored->ReportType(), 0);
    const int32_t column = accounting::ReportColumnChoices()->Item(1)->Code();
    stored->Columns().Add(column);
    // Both passes start from the same stored definition with one column. Untouched it must keep
    // that column; with the default option clicked the count must drop to 0 and not keep the old
    // choice.
    for (const bool backToDefault : {false, true}) {
        SCOPED_TRACE(backToDefault ? "Default chosen" : "untouched");
        auto window = EditStored(stored->XML());
        controls::plReportSelectWidget& picker = window->Picker();
        EXPECT_TRUE(picker.ColumnsSelectedOption()->isChecked());
        if (backToDefault) picker.ColumnsDefaultOption()->click();
        auto report = PressOk(*window);
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->Columns().Count(), backToDefault ? 0 : 1);
    }
}

TEST_F(ReportDialogWindowTest, HostOrderAStoredFiscalYearOutsideTheListIsKept) {
    auto stored = std::make_shared<accounting::QBReport>();
    for (const auto& type : accounting::ReportTypes())
        if (type->ReportFamily() == accounting::qbFamilyBudget) {
            stored->SetReportType(type->Code());
            break;
        }
    ASSERT_NE(stored->ReportType(), 0);
    const int year = QDate::currentDate().year();
    // Worked out from today's date, so the test does not age: one year lies far in the past and
    // the other just ahead.
    for (const int storedYear : {year - 15, year + 1}) {
        SCOPED_TRACE(storedYear);
        stored->SetFiscalYear(storedYear);
        auto window = EditStored(stored->XML());
        QComboBox* years = window->Picker().FiscalYearCombo();
        EXPECT_EQ(years->currentText(), QString::number(storedYear));
        // Next year can be chosen too.
        EXPECT_GE(years->findText(QString::number(year + 1)), 0);
        auto report = PressOk(*window);
        ASSERT_NE(report, nullptr);
        // If the list had no entry for the stored year, an untouched OK could hand back another
        // one; showing it is what keeps it.
        EXPECT_EQ(report->FiscalYear(), storedYear);
    }
}

TEST_F(ReportDialogWindowTest, HostOrderCustomReportsNeedTheirSummariesChosen) {
    // The company has no default for these boxes: OK names the box left at "Default"; once
    // chosen, the stored definition runs.
    struct Case {
        const char* tag;
        std::vector<std::string> boxes;  // in the order OK asks for them
    };
    for (const Case& c : {Case{"CustomSummary", {"Summarize Columns By", "Summarize Rows By"}},
                          Case{"CustomTxnDetail", {"Columns to Include", "Summarize Rows By"}}}) {
        SCOPED_TRACE(c.tag);
        // The prompter is shared by both cases, so the texts of the first must not count for the
        // second.
        prompter_->messages.clear();
        auto stored = std::make_shared<accounting::QBReport>();
        stored->SetReportType(accounting::ReportTypes().FindTag(c.tag)->Code());
        auto window = EditStored(stored->XML());
        controls::plReportSelectWidget& picker = window->Picker();
        for (const std::string& box : c.boxes) {
            // Each round presses OK first and mends the named box after it. The next round must
            // then name the next box, which proves the order of the questions.
            EXPECT_EQ(PressOk(*window), nullptr);
            ASSERT_FALSE(prompter_->messages.empty());
            EXPECT_NE(prompter_->messages.back().text.find(box), std::string::npos)
                << prompter_->messages.back().text;
            EXPECT_EQ(picker.Tabs()->currentIndex(), 6);
            if (box == "Summarize Columns By") {
                const int quarter = picker.ColumnsSummaryCombo()->findText("Quarter");
                // findText gives -1 for a missing text, and entry 0 is no real choice here, so
                // only a higher index will do.
                ASSERT_GT(quarter, 0);
                picker.ColumnsSummaryCombo()->setCurrentIndex(quarter);
            }
            if (box == "Summarize Rows By") picker.RowsSummaryCombo()->setCurrentText("Account");
            if (box == "Columns to Include") {
                picker.ColumnsSelectedOption()->click();
                picker.ColumnList()->item(0)->setCheckState(Qt::Checked);
            }
        }
        const size_t shown = prompter_->messages.size();
        auto report = PressOk(*window);
        ASSERT_NE(report, nullptr);
        // No new message since the last refusal: with both boxes chosen OK accepts at once.
        EXPECT_EQ(prompter_->messages.size(), shown);
        auto connection = accounting::LibraryRoot::ForThread()->SharedConnection();
        // The dialog has ended and left the company closed, so the test opens it again to run the
        // definition.
        connection->Open("", "Corvalin", 2, env_.Company());
        try {
            report->Run();
        } catch (const com::ComError& e) {
            // The error is recorded and not passed on, so the Close below still runs. The XML is
            // printed to show which definition was refused.
            ADD_FAILURE() << e.number << " " << e.description << "\n" << report->XML();
        }
        connection->Close();
    }
}

TEST_F(ReportDialogWindowTest, HostOrderStoredFiltersSurviveWhenTheCompanyNeverOpens) {
    // Should the company not open before OK (the picker alone, a host that never connects),
    // the stored names still go back as they came.
    const auto accounts = FullNames("Account");
    auto stored = testing::MakeReport();
    stored->Filter().AccountFilter().Names().Add(accounts[0]);
    // The picker is used without its window, so nothing opens a company: FullNames has closed it
    // again, and the name lists never arrive.
    controls::plReportSelectWidget picker;
    picker.SetPrompter(prompter_);
    picker.Init();
    auto report = picker.EditStoredReport(stored->XML());
    picker.SetGetReportOnOK(false);
    picker.ClickOk();
    EXPECT_TRUE(prompter_->messages.empty()) << prompter_->messages.front().text;
    // The names cannot be compared with a list that was never read, so they must be kept and no
    // warning given about missing ones.
    EXPECT_EQ(report->Filter().AccountFilter().Names().Items(),
              std::vector<std::string>{accounts[0]});
}

TEST_F(ReportDialogWindowTest, ThePickersOkHandsTheReportBackUnrunAndTheCompanyCloses) {
    ReportDialogWindow window(prompter_);
    window.ConnectOnShow = false;
    // An empty definition starts a new report, so the choice has to be made by hand below.
    window.Begin(env_.Company(), "");
    ASSERT_TRUE(window.Activate());
    EXPECT_EQ(window.StatusBar()->currentMessage(), "Connected");
    EXPECT_EQ(OpenPath(), env_.Company());
    controls::plReportSelectWidget& picker = window.Picker();
    // The group comes first, as it decides which reports the list offers.
    picker.ChooseGroup(picker.GroupCombo()->findText("Company & Financial"));
    picker.ChooseReport("Profit And Loss Standard");
    picker.ReportList()
        ->findItems("Profit And Loss Standard", Qt::MatchExactly)
        .first()
        ->setSelected(true);
    picker.ClickOk();
    EXPECT_TRUE(window.Presenter().Ended());
    auto report = window.End();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(ReportDisplayText(*report), "Profit And Loss Standard");
    // The report is handed back with the company already closed, so a caller has nothing to close
    // itself.
    EXPECT_EQ(OpenPath(), "");
    EXPECT_TRUE(prompter_->messages.empty()) << prompter_->messages.front().text;

    // A second use ended by the close box returns nothing.
    window.Begin(env_.Company(), report->XML());
    ASSERT_TRUE(window.Activate());
    // The definition is loaded and the company open at this point; the close box must drop the one
    // and close the other, even in a window used before.
    window.reject();
    EXPECT_EQ(window.End(), nullptr);
    EXPECT_EQ(OpenPath(), "");
}

}  // namespace
}  // namespace corvalin::config_app
