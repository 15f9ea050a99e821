// The Qt faces of the accounting controls over their presenters, offscreen, on a generated
// company.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "controls/accounting/pl_globals.h"
#include "controls/accounting/widgets/connection_widget.h"
#include "controls/accounting/widgets/host_form.h"
#include "controls/accounting/widgets/list_pickers.h"
#include "controls/accounting/widgets/notes_dialog.h"
#include "controls/accounting/widgets/report_select_widget.h"
#include "controls/accounting/widgets/template_dialogs.h"
#include "controls/input/key_codes.h"
#include "controls/input/property_bag.h"
#include "controls/input/widgets/pl_date_widget.h"
#include "controls/input/widgets/pl_enum_combo_widget.h"
#include "controls/input/widgets/widget_support.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/company/testing/company_generator.h"
#include "platform/os/paths.h"
#include "tests/support/qt_environment.h"
#include "tests/support/temp_dir.h"

namespace corvalin::controls {
namespace {

namespace fs = std::filesystem;

const auto* const gQt = ::testing::AddGlobalTestEnvironment(
    new corvalin::testing::QtEnvironment("controls_accounting_widget_tests"));

// A generated company, opened on the test thread's shared connection for each test; the
// memorized reports live in the data folder of the test run.
class AccountingWidgetsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        company::GeneratorOptions options;
        options.size = 150;
        options.seed = 7;
        company::GenerateCompany((dir_->path() / "company.qbc").string(), options);
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override {
        // Tests run in parallel processes: each has a data folder of its own.
        setenv("CORVALIN_COMMON_DATA", data_.path().c_str(), 1);
        const fs::path data = Globals().gLibraryRoot->CommonDataFolder();
        fs::create_directories(data / "Dravenhollow");
        fs::remove(data / "Dravenhollow" / "MemorizedReports.xml");
        Globals().gMemorizedReports().LoadDefinitions("");
    }
    void TearDown() override {
        if (!Globals().gConn->CompanyPath().empty()) Globals().gConn->Close();
    }
    static void OpenCompany() {
        Globals().gConn->Open("", "Corvalin", 2, (dir_->path() / "company.qbc").string());
    }
    static testing::TempDir* dir_;
    testing::TempDir data_;
};
testing::TempDir* AccountingWidgetsTest::dir_ = nullptr;

int IndexOf(QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text) return i;
    return -1;
}

void Pick(QListWidget* list, const QString& text) {
    const int i = IndexOf(list, text);
    ASSERT_GE(i, 0) << text.toStdString();
    list->item(i)->setSelected(true);
}

void ChooseTypeOf(plReportSelectWidget& picker, const accounting::QBReportType& type) {
    const auto& groups = picker.Presenter().ReportGroups();
    for (size_t g = 0; g < groups.size(); ++g)
        if (groups[g].Code == type.GroupCode()) {
            picker.ChooseGroup(static_cast<int>(g));
            Pick(picker.ReportList(), QString::fromStdString(type.Name()));
            return;
        }
    FAIL() << "no group for " << type.Name();
}

// The custom reports have no default summaries (nor, for the detail one, columns): the
// choices the company needs of them.
void ChooseCustomSummaries(plReportSelectWidget& picker, int family) {
    if (family != accounting::qbFamilyCustomSummary && family != accounting::qbFamilyCustomDetail)
        return;
    picker.RowsSummaryCombo()->setCurrentText("Account");
    if (family == accounting::qbFamilyCustomSummary) {
        picker.ColumnsSummaryCombo()->setCurrentText("Quarter");
    } else {
        picker.ColumnsSelectedOption()->click();
        for (const char* column : {"Date", "Amount"})
            picker.ColumnList()
                ->findItems(column, Qt::MatchExactly)
                .front()
                ->setCheckState(Qt::Checked);
    }
}

// The reports the company stand-in computes, by tag; the test runs one of each family.
const std::set<std::string>& ComputedReports() {
    static const std::set<std::string> tags{
        "ProfitAndLossStandard",   "BalanceSheetStandard", "SalesByCustomerSummary",
        "TxnListByDate",           "GeneralLedger",        "Journal",
        "ProfitAndLossDetail",     "ARAgingSummary",       "APAgingDetail",
        "JobProfitabilitySummary", "TimeByName",           "TimeByItem",
        "CustomSummary",           "CustomTxnDetail"};
    return tags;
}

// The cell texts of a report answer, row by row.
std::vector<std::string> AnswerCells(const pugi::xml_document& answer) {
    std::vector<std::string> cells;
    const pugi::xpath_node_set data = answer.select_nodes("//ReportRet/ReportData/*");
    for (const auto& row : data) {
        std::string line = row.node().name();
        for (pugi::xml_node cell : row.node().children("ColData"))
            line += std::string("|") + cell.attribute("value").value();
        cells.push_back(line);
    }
    return cells;
}

// What the company answers, run directly, for a report of the type with the settings the
// picker was given.
std::vector<std::string> ExpectedAnswer(const accounting::QBReportType& type,
                                        const std::string& basis) {
    accounting::QBReport report;
    report.SetReportType(type.Code());
    report.SetDateMacro(accounting::qbReportDateMacroAll);
    if (type.ReportFamily() != accounting::qbFamilyAging &&
        type.ReportFamily() != accounting::qbFamilyTime)
        report.SetBasis(basis);
    const auto summarizeBy = [](const std::string& text) {
        const auto choices = accounting::SummarizeByChoices();
        for (int32_t i = 1; i <= choices->Count(); ++i)
            if (choices->Item(i)->Description() == text) return static_cast<int16_t>(i);
        return int16_t(0);
    };
    if (type.ReportFamily() == accounting::qbFamilyCustomSummary) {
        report.SetRowsSummary(summarizeBy("Account"));
        report.SetColumnsSummary(summarizeBy("Quarter"));
    } else if (type.ReportFamily() == accounting::qbFamilyCustomDetail) {
        report.SetRowsSummary(summarizeBy("Account"));
        const auto columns = accounting::ReportColumnChoices();
        for (const char* name : {"Amount", "Date"})  // the picker's list is sorted
            for (int32_t i = 1; i <= columns->Count(); ++i)
                if (columns->Item(i)->Description() == name)
                    report.Columns().Add(columns->Item(i)->Code());
    }
    return AnswerCells(*report.Run());
}

TEST_F(AccountingWidgetsTest, ReportPickerHostOrderEveryComputedFamilyRunsWithItsChoices) {
    auto prompter = std::make_shared<RecordingPrompter>();
    std::set<int> families;
    for (const auto& type : accounting::ReportTypes()) {
        if (!ComputedReports().count(type->XMLTag()) || type->RequiresAccountSelection() ||
            type->RequiresNameSelection() || !families.insert(type->ReportFamily()).second)
            continue;
        SCOPED_TRACE(type->Name());
        // Made and started before the company is opened, as the configuration program does.
        plReportSelectWidget picker;
        picker.SetPrompter(prompter);
        picker.Init();
        OpenCompany();
        std::shared_ptr<accounting::QBReport> handed;
        QObject::connect(&picker, &plReportSelectWidget::haveReport,
                         [&](std::shared_ptr<accounting::QBReport> r) { handed = r; });
        ChooseTypeOf(picker, *type);
        ASSERT_TRUE(picker.OkButton()->isEnabled());
        picker.DateMacroCombo()->SetEnumValue(accounting::qbReportDateMacroAll);
        picker.ChooseDateMacro(accounting::qbReportDateMacroAll);
        picker.BasisCombo()->setCurrentText("Cash");
        ChooseCustomSummaries(picker, type->ReportFamily());

        // Memorized under a name of our own, chosen again and run against the company.
        const std::string name = "Mine " + type->Name();
        picker.SetNameAsker([&](const std::string& suggestion) {
            EXPECT_EQ(suggestion, type->Name());
            return name;
        });
        picker.ClickMemorize();
        Pick(picker.ReportList(), QString::fromStdString(name));
        EXPECT_EQ(picker.BasisCombo()->currentText(), "Cash");
        picker.SetGetReportOnOK(true);
        picker.ClickOk();
        ASSERT_TRUE(handed) << (prompter->messages.empty() ? "" : prompter->messages.back().text);
        EXPECT_EQ(handed->ReportType(), type->Code());
        EXPECT_EQ(picker.MemorizedReportName(), name);
        ASSERT_TRUE(handed->LastResult());
        const auto cells = AnswerCells(*handed->LastResult());
        EXPECT_FALSE(cells.empty());
        EXPECT_EQ(cells, ExpectedAnswer(*type, "Cash"));
        const std::string stored = handed->XML();
        Globals().gConn->Close();

        // The stored definition edited as the configuration program does: the picker is
        // started and loaded before the company opens.
        plReportSelectWidget editor;
        editor.SetPrompter(prompter);
        editor.Init();
        auto edited = editor.EditStoredReport(stored);
        OpenCompany();
        ASSERT_EQ(editor.ReportList()->selectedItems().size(), 1);
        EXPECT_EQ(editor.ReportList()->selectedItems().front()->text().toStdString(), type->Name());
        EXPECT_EQ(editor.BasisCombo()->currentText(), "Cash");
        editor.BasisCombo()->setCurrentText("Accrual");
        std::shared_ptr<accounting::QBReport> back;
        QObject::connect(&editor, &plReportSelectWidget::haveReport,
                         [&](std::shared_ptr<accounting::QBReport> r) { back = r; });
        editor.SetGetReportOnOK(false);
        editor.ClickOk();
        ASSERT_EQ(back, edited);
        // Stored and run later, as a report task would.
        accounting::QBReport task;
        task.LoadXML(edited->XML());
        EXPECT_EQ(AnswerCells(*task.Run()), ExpectedAnswer(*type, "Accrual"));

        // Deleted from the memorized reports.
        picker.ChooseGroup(picker.Presenter().MemorizedGroupIndex());
        Pick(picker.ReportList(), QString::fromStdString(name));
        picker.ClickDelete();
        EXPECT_EQ(IndexOf(picker.ReportList(), QString::fromStdString(name)), -1);
        Globals().gConn->Close();
    }
    // General summary and detail, aging, job, time and the two custom families.
    EXPECT_EQ(families.size(), 7u);
    EXPECT_TRUE(prompter->messages.empty()) << prompter->messages.front().text;
}

TEST_F(AccountingWidgetsTest, ReportPickerFiltersComeFromTheCompany) {
    OpenCompany();
    auto prompter = std::make_shared<RecordingPrompter>();
    plReportSelectWidget picker;
    picker.SetPrompter(prompter);
    picker.Init();
    std::shared_ptr<accounting::QBReport> handed;
    QObject::connect(&picker, &plReportSelectWidget::haveReport,
                     [&](std::shared_ptr<accounting::QBReport> r) { handed = r; });
    auto type = accounting::ReportTypes().FindTag("ProfitAndLossStandard");
    ASSERT_TRUE(type);
    ChooseTypeOf(picker, *type);
    picker.Tabs()->setCurrentIndex(1);
    const auto& accounts = picker.Filter(0);
    ASSERT_GT(accounts.nameList->topLevelItemCount(), 0);
    ASSERT_GT(accounts.typeList->count(), 0);
    accounts.byName->click();
    EXPECT_TRUE(accounts.nameFrame->isEnabled());
    accounts.nameList->topLevelItem(0)->setSelected(true);
    accounts.includeSubs->click();
    EXPECT_TRUE(accounts.includeSubs->isChecked());
    accounts.nameList->topLevelItem(1)->setSelected(true);
    EXPECT_FALSE(accounts.includeSubs->isChecked());  // two accounts: no sub-accounts

    picker.Tabs()->setCurrentIndex(2);
    EXPECT_GT(picker.Filter(1).nameList->topLevelItemCount(), 0);
    picker.Tabs()->setCurrentIndex(5);
    picker.Filter(4).byType->click();
    picker.Filter(4).typeList->item(0)->setSelected(true);

    picker.SetGetReportOnOK(false);
    picker.ClickOk();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->Filter().AccountFilter().Names().Count(), 2);
    EXPECT_EQ(handed->Filter().TxnTypeFilter().Count(), 1);

    // Loaded back, the same entries are chosen.
    plReportSelectWidget editor;
    editor.SetPrompter(prompter);
    editor.Init();
    editor.EditStoredReport(handed->XML());
    EXPECT_TRUE(editor.Filter(0).byName->isChecked());
    EXPECT_EQ(editor.Filter(0).nameList->selectedItems().size(), 2);
    EXPECT_TRUE(editor.Filter(4).byType->isChecked());
}

TEST_F(AccountingWidgetsTest, ReportPickerHostOrderAMemorizedReportTellsTheNamesItLost) {
    // Chosen while the company is open, a memorized report whose only account the company
    // no longer has: the user hears of it, and OK still wants an account for this report.
    OpenCompany();
    auto prompter = std::make_shared<RecordingPrompter>();
    plReportSelectWidget picker;
    picker.SetPrompter(prompter);
    picker.Init();
    std::shared_ptr<const accounting::QBReportType> type;
    for (const auto& t : accounting::ReportTypes())
        if (t->RequiresAccountSelection()) {
            type = t;
            break;
        }
    ASSERT_TRUE(type);
    accounting::QBReport memorized;
    memorized.SetReportType(type->Code());
    memorized.Filter().AccountFilter().Names().Add("Account Since Deleted");
    Globals().gMemorizedReports().Add("Lost Account", memorized.XML());
    Globals().gMemorizedReports().SaveDefinitions(picker.Presenter().MemorizedReportsPath());
    picker.ChooseGroup(picker.Presenter().MemorizedGroupIndex());
    Pick(picker.ReportList(), "Lost Account");
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages.front().text,
              "The company file no longer has these names of the report's filters, so they have "
              "been taken out of them:\n\n"
              "Accounts: \"Account Since Deleted\"\n\n"
              "No account is left in the Accounts filter: this report needs one chosen.");
    picker.SetGetReportOnOK(false);
    picker.ClickOk();
    EXPECT_EQ(prompter->messages.back().text, "This report requires an account selection.");
    EXPECT_EQ(picker.Tabs()->currentIndex(), 1);
}

std::shared_ptr<const accounting::QBReportType> FirstBudgetType() {
    for (const auto& type : accounting::ReportTypes())
        if (type->ReportFamily() == accounting::qbFamilyBudget) return type;
    return nullptr;
}

TEST_F(AccountingWidgetsTest, ReportPickerHostOrderBudgetBoxesKeepTheirChoices) {
    auto prompter = std::make_shared<RecordingPrompter>();
    plReportSelectWidget picker;
    picker.SetPrompter(prompter);
    picker.Init();
    OpenCompany();
    std::shared_ptr<accounting::QBReport> handed;
    QObject::connect(&picker, &plReportSelectWidget::haveReport,
                     [&](std::shared_ptr<accounting::QBReport> r) { handed = r; });
    // A memorized report of another group is shown first.
    ChooseTypeOf(picker, *accounting::ReportTypes().FindTag("ProfitAndLossStandard"));
    picker.SetNameAsker([](const std::string&) { return std::string("Mine"); });
    picker.ClickMemorize();
    Pick(picker.ReportList(), "Mine");

    const auto budget = FirstBudgetType();
    ASSERT_TRUE(budget);
    ChooseTypeOf(picker, *budget);
    EXPECT_TRUE(picker.BudgetFrame()->isVisibleTo(&picker));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(picker.BudgetCombo(i)->EnumValue(), 0) << i;
        EXPECT_FALSE(picker.BudgetCombo(i)->Model().Text().empty()) << i;
    }
    const auto& rows = picker.BudgetCombo(1)->Model().Rows();
    ASSERT_GE(rows.size(), 2u);
    const int32_t second = std::stoi(rows[1].code);
    picker.BudgetCombo(1)->SetEnumValue(second);
    picker.SetGetReportOnOK(false);
    picker.ClickOk();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->BudgetCriterion(), picker.BudgetCombo(0)->EnumValue());
    EXPECT_EQ(handed->BudgetColumnsSummary(), second);
    EXPECT_NE(handed->BudgetRowsSummary(), 0);
}

TEST_F(AccountingWidgetsTest, ReportPickerWithoutACompanyAndItsMessages) {
    auto prompter = std::make_shared<RecordingPrompter>();
    plReportSelectWidget picker;
    picker.SetPrompter(prompter);
    picker.Init();
    bool cancelled = false;
    QObject::connect(&picker, &plReportSelectWidget::cancelled, [&] { cancelled = true; });
    picker.ClickOk();
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages.back().text, "Please select a report.");
    auto type = accounting::ReportTypes().FindTag("ProfitAndLossStandard");
    ChooseTypeOf(picker, *type);
    picker.Tabs()->setCurrentIndex(1);
    EXPECT_GT(picker.Filter(0).typeList->count(), 0);
    EXPECT_EQ(picker.Filter(0).nameList->topLevelItemCount(), 0);
    picker.Filter(0).byName->click();
    EXPECT_EQ(prompter->messages.back().text,
              "You must have your comapny file open in order to use this feature.");
    EXPECT_FALSE(picker.Filter(0).nameFrame->isEnabled());

    // A date typed by hand switches the macro to the hand-entered one; tabbing through
    // the range of a chosen macro keeps it.
    picker.ChooseDateMacro(11);
    const int32_t macro = picker.DateMacroCombo()->EnumValue();
    picker.DateBoxLeft();
    EXPECT_EQ(picker.DateMacroCombo()->EnumValue(), macro);
    picker.FromDate()->SetValue(com::OleDate::FromCivil(2020, 1, 5));
    picker.DateBoxLeft();
    EXPECT_EQ(picker.DateMacroCombo()->EnumValue(), kDateMacroCustom);

    picker.ClickCancel();
    EXPECT_TRUE(cancelled);
}

void Type(QWidget* target, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c == '\b' ? Qt::Key_Backspace : 0, Qt::NoModifier,
                        QString(c));
        QApplication::sendEvent(target, &press);
    }
}

TEST_F(AccountingWidgetsTest, AccountPickerLoadsTheChartAndCompletesTyping) {
    OpenCompany();
    auto prompter = std::make_shared<RecordingPrompter>();
    plAccountComboWidget picker;
    picker.SetPrompter(prompter);
    picker.LoadAccounts();
    ASSERT_GT(picker.Combo()->count(), 0);
    EXPECT_TRUE(picker.ListView()->isColumnHidden(0));
    EXPECT_FALSE(picker.ListView()->isColumnHidden(1));
    // The first account: its first letters complete it with the rest selected.
    const AccountRecord* first = picker.Model().Account(picker.Model().Rows()[0][0]);
    ASSERT_TRUE(first);
    const QString name = QString::fromStdString(first->FullName);
    Type(picker.Edit(), name.left(2));
    EXPECT_TRUE(picker.Edit()->text().contains(name));
    EXPECT_EQ(picker.Edit()->selectedText().size(),
              picker.Edit()->text().size() - picker.Edit()->selectionStart());
    EXPECT_TRUE(picker.LeaveField());
    // An unlisted name is refused with the message, no title of its own.
    picker.Edit()->selectAll();
    Type(picker.Edit(), "zzq");
    EXPECT_EQ(picker.Edit()->text(), "zzq");
    EXPECT_FALSE(picker.LeaveField());
    ASSERT_FALSE(prompter->messages.empty());
    EXPECT_EQ(prompter->messages.back().text, "zzq is not in the Account list.");
    EXPECT_EQ(prompter->messages.back().title, "");
}

void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
}

TEST_F(AccountingWidgetsTest, AccountPickerTellsTheHostItsKeysAndPicks) {
    auto prompter = std::make_shared<RecordingPrompter>();
    plAccountComboWidget picker;
    picker.SetPrompter(prompter);
    OpenCompany();  // the picker fills itself
    ASSERT_GT(picker.Combo()->count(), 3);
    auto& model = picker.Model();
    std::vector<int> downs, ups, presses, clicks;
    std::vector<bool> tabs;
    model.keyDown = [&](int16_t& code, int16_t& shift) { downs.push_back(code * 10 + shift); };
    model.keyUp = [&](int16_t& code, int16_t&) { ups.push_back(code); };
    model.keyPress = [&](int32_t& c) {
        presses.push_back(c);
        if (c == 'q') c = 0;  // the host drops this one
    };
    model.tabPressed = [&](bool shift) { tabs.push_back(shift); };
    model.click = [&] { clicks.push_back(model.CurrentRow()); };

    // PageUp is told, then swallowed; Ctrl+Down moves the current row untold; Down in the
    // closed list is told, and picks the next row (Click).
    Press(picker.Edit(), Qt::Key_PageUp, Qt::NoModifier);
    Press(picker.Edit(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(model.CurrentRow(), 0);
    Press(picker.Edit(), Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(downs, (std::vector<int>{key::kPageUp * 10, key::kDown * 10}));
    EXPECT_EQ(clicks, std::vector<int>{1});
    int16_t pageUp = key::kPageUp;
    EXPECT_FALSE(model.KeyDown(pageUp, 0, false));
    EXPECT_EQ(pageUp, 0);
    downs.pop_back();

    // Characters reach the host first; one it drops changes nothing.
    const QString shown = picker.Edit()->text();
    Type(picker.Edit(), "q");
    EXPECT_EQ(picker.Edit()->text(), shown);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(picker.Edit(), &release);
    EXPECT_EQ(ups, std::vector<int>{'A'});
    Press(picker.Edit(), Qt::Key_Backtab, Qt::ShiftModifier, "\t");
    EXPECT_EQ(presses, (std::vector<int>{'q', '\t'}));
    EXPECT_EQ(tabs, std::vector<bool>{true});
    EXPECT_EQ(downs.back(), key::kTab * 10 + kShiftMask);

    // A row picked from the list: Click, and its account is the list object.
    Q_EMIT picker.Combo()->activated(2);
    EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
    const AccountRecord* picked = model.ListObject(-1);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->FullName, model.Rows()[2][0]);
    EXPECT_EQ(picker.Edit()->text().toStdString(), picked->DisplayText);
    EXPECT_EQ(model.ListObject(1), model.Account(model.Rows()[1][0]));
    EXPECT_EQ(model.ListObject(int(model.Rows().size())), nullptr);

    // Alt+Down is the list's own (it opens it), and so is Down in the open list: neither
    // is told nor consumed.
    const size_t told = downs.size();
    for (const bool open : {false, true}) {
        int16_t code = key::kDown;
        EXPECT_TRUE(model.KeyDown(code, open ? 0 : kAltMask, open));
        EXPECT_EQ(code, key::kDown);
    }
    EXPECT_EQ(downs.size(), told);
}

TEST_F(AccountingWidgetsTest, ListPickerLoadsCustomersAndChecksTheEntry) {
    OpenCompany();
    auto prompter = std::make_shared<RecordingPrompter>();
    plListComboWidget picker;
    picker.SetPrompter(prompter);
    picker.Model().ListId = 5;
    picker.Model().AllowAdd = true;
    picker.Init();
    ASSERT_GT(picker.Combo()->count(), 2);
    EXPECT_EQ(picker.Combo()->model()->index(0, 0).data().toString(), "< Add New >");
    const std::string full = picker.Model().Rows()[2][0];
    picker.SetText(full);
    EXPECT_EQ(picker.Edit()->text().toStdString(), full);
    EXPECT_TRUE(picker.LeaveField());
    picker.Edit()->selectAll();
    Type(picker.Edit(), "Qqq");
    prompter->answers = {MessageResult::No};
    EXPECT_FALSE(picker.LeaveField());
    EXPECT_NE(prompter->messages.back().text.find("Qqq is not in the "), std::string::npos);

    // Closing the company leaves the two add-new rows; an account picker made before a
    // company is open fills itself when one opens.
    Globals().gConn->Close();
    EXPECT_EQ(picker.Combo()->count(), 2);
    EXPECT_TRUE(picker.Edit()->text().isEmpty());
    plAccountComboWidget accounts;
    EXPECT_EQ(accounts.Combo()->count(), 0);
    OpenCompany();
    EXPECT_GT(accounts.Combo()->count(), 0);
}

TEST_F(AccountingWidgetsTest, ListPickerHostOrderRefusesANameInNoRow) {
    auto prompter = std::make_shared<RecordingPrompter>();
    plListComboWidget picker;
    picker.SetPrompter(prompter);
    picker.Init();  // the host's form loads before a company is open
    OpenCompany();
    picker.Init();
    ASSERT_GT(picker.Combo()->count(), 1);
    const std::string notListed = "Nobody Anywhere";
    const std::string refused =
        notListed + " is not in the " + picker.Model().ListName() + " list.";

    // Pasted into a new picker, whose first row was never chosen.
    QGuiApplication::clipboard()->setText(QString::fromStdString(notListed));
    picker.Edit()->paste();
    EXPECT_EQ(picker.Edit()->text().toStdString(), notListed);
    EXPECT_FALSE(picker.LeaveField());
    ASSERT_FALSE(prompter->messages.empty());
    EXPECT_EQ(prompter->messages.back().text, refused);

    // Typed over part of a chosen entry.
    const std::string chosen = picker.Model().Rows()[1][0];
    picker.SetText(chosen);
    EXPECT_TRUE(picker.LeaveField());
    picker.Edit()->setSelection(0, 2);
    Type(picker.Edit(), "Qx");
    EXPECT_NE(picker.Edit()->text().toStdString(), chosen);
    EXPECT_FALSE(picker.LeaveField());
    EXPECT_NE(prompter->messages.back().text.find(" is not in the "), std::string::npos);

    // Adding allowed: a name the user agreed to add that nothing added stays refused.
    plListComboWidget adding;
    adding.SetPrompter(prompter);
    adding.Model().AllowAdd = true;
    adding.Init();
    adding.SetText(notListed);
    prompter->answers = {MessageResult::Yes};
    EXPECT_FALSE(adding.LeaveField());
    EXPECT_EQ(adding.Model().ListObject(), nullptr);
}

TEST_F(AccountingWidgetsTest, CustomizeInvoiceHostOrderButtonsEndTheDialog) {
    auto prompter = std::make_shared<RecordingPrompter>();
    // "Customize Invoice": OK keeps the header titles; Cancel and the close box end the
    // dialog with the template as it was; Help says when there is no help to open.
    qbForm form;
    form.CopyFrom(*Globals().gFormTemplates.Item("Intuit Product Invoice"),
                  Globals().gPropertyDescriptors);
    const auto title = [&] { return form.HeaderFields().Item("Title")->Caption; };
    const std::string before = title();
    for (const char* ending : {"Cancel", "close box", "OK"}) {
        SCOPED_TRACE(ending);
        CustomizeInvoiceDialog customize(form);
        customize.SetPrompter(prompter);
        customize.show();
        EXPECT_EQ(customize.HeaderTitle(0)->text().toStdString(), before);
        customize.HeaderTitle(0)->setText("Tax Invoice");
        if (std::string(ending) == "close box")
            customize.close();
        else
            customize.Button(ending)->click();
        EXPECT_FALSE(customize.isVisible());
        EXPECT_EQ(customize.result(),
                  std::string(ending) == "OK" ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(title(), std::string(ending) == "OK" ? "Tax Invoice" : before);
    }
    CustomizeInvoiceDialog customize(form);
    customize.SetPrompter(prompter);
    const size_t shown = prompter->messages.size();
    customize.Button("Help")->click();
    ASSERT_EQ(prompter->messages.size(), shown + 1);
    EXPECT_NE(prompter->messages.back().text.find("feltmoor.chm"), std::string::npos);
}

// The company stand-in adds records, as a host's own add form would.
void CompanyAdds(const std::string& requests) {
    const std::string response = Globals().gConn->ProcessRequest(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><?qbxml version=\"13.0\"?><QBXML>"
        "<QBXMLMsgsRq onError=\"stopOnError\">" +
        requests + "</QBXMLMsgsRq></QBXML>");
    ASSERT_EQ(response.find("statusSeverity=\"Error\""), std::string::npos) << response;
}

// Picks a row of the opened list with the keyboard, as the user does (Enter on the row).
void PickFromOpenList(PickerCombo& picker, int row) {
    picker.Combo()->showPopup();
    QAbstractItemView* view = picker.Combo()->view();
    view->setCurrentIndex(view->model()->index(row, picker.Combo()->modelColumn()));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(AccountingWidgetsTest, ListPickerHostOrderAnEntryAddedThroughAddNewIsFoundAfterwards) {
    // The host adds the entry to the company when the user picks "< Add New >"; the picker
    // must then know it: leaving the field neither asks nor adds it a second time.
    struct Case {
        int32_t listId;
        bool raw;
        const char* tag;
    };
    int n = 0;
    for (const Case& c :
         {Case{10, false, "Class"}, Case{5, false, "Customer"}, Case{5, true, "Customer"}}) {
        SCOPED_TRACE(std::string(c.tag) + (c.raw ? " raw" : ""));
        OpenCompany();
        auto prompter = std::make_shared<RecordingPrompter>();
        plListComboWidget picker;
        picker.SetPrompter(prompter);
        picker.Model().ListId = c.listId;
        picker.Model().UseRawXMLInterface = c.raw;
        picker.Model().AllowAdd = true;
        const std::string name = "Added Through Picker " + std::to_string(++n);
        int adds = 0;
        picker.Model().addNew = [&](std::string& sName, bool&) {
            ++adds;
            CompanyAdds("<" + std::string(c.tag) + "AddRq><" + c.tag + "Add><Name>" + name +
                        "</Name></" + c.tag + "Add></" + c.tag + "AddRq>");
            sName = name;
        };
        picker.Init();
        const int before = picker.Combo()->count();
        PickFromOpenList(picker, 0);
        EXPECT_EQ(adds, 1);
        EXPECT_EQ(picker.Edit()->text().toStdString(), name);
        EXPECT_EQ(picker.Combo()->count(), before + 1);
        ASSERT_NE(picker.Model().ListObject(), nullptr);
        EXPECT_EQ(picker.Model().ListObject()->fullName, name);
        EXPECT_TRUE(picker.LeaveField());
        EXPECT_EQ(adds, 1);
        EXPECT_TRUE(prompter->messages.empty()) << prompter->messages.front().text;
        Globals().gConn->Close();
    }
}

TEST_F(AccountingWidgetsTest, AccountPickerHostOrderAnAddedAccountIsFoundAfterwards) {
    OpenCompany();
    auto prompter = std::make_shared<RecordingPrompter>();
    plAccountComboWidget picker;
    picker.SetPrompter(prompter);
    picker.Model().AllowAdd = true;
    picker.LoadAccounts();
    const std::string name = "Zq Added Expense";
    int adds = 0;
    picker.addNew = [&](const std::string& sName) {
        ++adds;
        CompanyAdds("<AccountAddRq><AccountAdd><Name>" + sName +
                    "</Name><AccountType>Expense</AccountType></AccountAdd></AccountAddRq>");
        return false;
    };
    const int before = picker.Combo()->count();
    Type(picker.Edit(), QString::fromStdString(name));
    prompter->answers = {MessageResult::Yes};
    EXPECT_TRUE(picker.LeaveField());
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(adds, 1);
    // The account is the picker's from now on: leaving again asks nothing and adds nothing.
    EXPECT_EQ(picker.Combo()->count(), before + 1);
    ASSERT_NE(picker.Model().ListObject(-1), nullptr);
    EXPECT_EQ(picker.Model().ListObject(-1)->FullName, name);
    EXPECT_TRUE(picker.LeaveField());
    EXPECT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(adds, 1);
}

// A picker with its height fixed by its appearance: 315, 285 or 260 twips whatever the host
// gives, the new one taking effect at the next resize.
template <class Picker>
void ExpectHeightsByAppearance() {
    for (const int16_t appearance : {0, 1, 2, 3}) {
        SCOPED_TRACE(appearance);
        PropertyBag bag;
        bag.WriteProperty("Appearance", appearance, int16_t(1));
        Picker picker;
        picker.Model().ReadProperties(bag);
        picker.resize(200, 60);
        picker.show();
        const int expected = TwipsToPixels(PickerHeight(appearance));
        EXPECT_EQ(picker.height(), expected);
        picker.resize(240, 90);
        EXPECT_EQ(picker.height(), expected);
        EXPECT_EQ(picker.Combo()->height(), expected);
        // A new appearance waits for the next resize.
        picker.Model().Appearance = appearance == 2 ? 1 : 2;
        EXPECT_EQ(picker.height(), expected);
        picker.resize(250, 90);
        EXPECT_EQ(picker.height(), TwipsToPixels(PickerHeight(picker.Model().Appearance)));
    }
}

TEST_F(AccountingWidgetsTest, PickersHostOrderHeightsFollowTheAppearance) {
    EXPECT_EQ(TwipsToPixels(PickerHeight(2)), 21);
    EXPECT_EQ(TwipsToPixels(PickerHeight(1)), 19);
    EXPECT_EQ(TwipsToPixels(PickerHeight(0)), 17);
    ExpectHeightsByAppearance<plListComboWidget>();
    ExpectHeightsByAppearance<plAccountComboWidget>();
}

TEST_F(AccountingWidgetsTest, ListPickerHostOrderSetSelectionAllowAddAndCtrlRRefill) {
    OpenCompany();
    auto prompter = std::make_shared<RecordingPrompter>();
    plListComboWidget picker;
    picker.SetPrompter(prompter);
    picker.Init();
    ASSERT_GT(picker.Combo()->count(), 2);
    const std::string first = picker.Model().Rows()[0][0];
    const std::string chosen = picker.Model().Rows()[1][0];
    picker.SetText(chosen);
    picker.SetSelection();
    EXPECT_EQ(picker.Edit()->selectedText().toStdString(), chosen);
    EXPECT_EQ(picker.Edit()->selectionStart(), 0);

    // The host leaves an entry out from now on; Ctrl+R builds the rows again without it,
    // as the picker's own key: the host hears the key-down, no character, and the field
    // keeps its text.
    std::vector<int32_t> presses;
    picker.Model().keyPress = [&](int32_t& c) { presses.push_back(c); };
    picker.Model().filterObject = [&](const ListEntry& e, bool& include) {
        include = e.fullName != first;
    };
    const int before = picker.Combo()->count();
    Press(picker.Edit(), Qt::Key_R, Qt::ControlModifier, QString(QChar(18)));
    EXPECT_EQ(picker.Combo()->count(), before - 1);
    EXPECT_EQ(picker.Model().Rows()[0][0], chosen);
    Press(picker.Edit(), Qt::Key_S, Qt::ControlModifier, QString(QChar(19)));
    EXPECT_TRUE(presses.empty());
    EXPECT_EQ(picker.Edit()->text().toStdString(), chosen);
    EXPECT_TRUE(picker.LeaveField());

    // AllowAdd: the same value rebuilds nothing; a new one brings the add-new rows at once.
    picker.Model().filterObject = nullptr;
    picker.SetAllowAdd(false);
    EXPECT_EQ(picker.Combo()->count(), before - 1);
    picker.SetAllowAdd(true);
    EXPECT_EQ(picker.Combo()->count(), before + 2);
    EXPECT_EQ(picker.Combo()->model()->index(0, 0).data().toString(), "< Add New >");
}

TEST_F(AccountingWidgetsTest, PickersHostOrderFoldLetterCaseBeyondAscii) {
    // A customer and an account whose names begin with a letter outside ASCII.
    OpenCompany();
    CompanyAdds(
        "<CustomerAddRq><CustomerAdd><Name>\xC3\x89mile Zola</Name></CustomerAdd></CustomerAddRq>"
        "<AccountAddRq><AccountAdd><Name>\xC3\x89quipement Lourd</Name>"
        "<AccountType>FixedAsset</AccountType></AccountAdd></AccountAddRq>");
    Globals().gConn->Close();

    auto prompter = std::make_shared<RecordingPrompter>();
    plAccountComboWidget account;
    account.SetPrompter(prompter);
    plListComboWidget customer;
    customer.SetPrompter(prompter);
    customer.Init();
    OpenCompany();  // the account picker fills itself; the list picker is started again
    customer.Init();

    Type(account.Edit(), QString::fromUtf8("\xC3\xA9qu"));  // "équ"
    EXPECT_EQ(account.Edit()->text(), QString::fromUtf8("\xC3\x89quipement Lourd"));
    EXPECT_EQ(account.Edit()->selectionStart(), 3);
    EXPECT_TRUE(account.LeaveField());

    Type(customer.Edit(), QString::fromUtf8("\xC3\xA9mile"));  // "émile"
    EXPECT_EQ(customer.Edit()->text(), QString::fromUtf8("\xC3\x89mile Zola"));
    EXPECT_EQ(customer.Edit()->selectedText(), " Zola");
    EXPECT_TRUE(customer.LeaveField());
    // Typed in other letters' case, the full name is the entry itself.
    customer.SetText("\xC3\xA9MILE ZOLA");
    EXPECT_TRUE(customer.LeaveField());
    EXPECT_TRUE(prompter->messages.empty()) << prompter->messages.front().text;
}

TEST_F(AccountingWidgetsTest, ConnectionControlsShareTheLastMainFormGiven) {
    QWidget first, second;
    first.setGeometry(100, 100, 600, 400);
    plConnectionWidget one, two;
    one.SetMainForm(&first);
    EXPECT_EQ(MainFormWidget(), &first);
    two.SetMainForm(&second);
    EXPECT_EQ(MainFormWidget(), &second);
    // Only a window is a form.
    QLabel inside(&first);
    EXPECT_THROW(one.SetMainForm(&inside), com::ComError);
    EXPECT_EQ(MainFormWidget(), &second);

    // A dialog of the library with no owner of its own is owned by it, centred over it.
    one.SetMainForm(&first);
    QDialog dialog;
    dialog.resize(200, 100);
    PlaceOverMainForm(dialog);
    EXPECT_EQ(dialog.parentWidget(), &first);
    const auto rect = Globals().gMainForm->Rect();
    ASSERT_TRUE(rect);
    FormRect expected{0, 0, 200.0 * kTwipsPerPixel, 100.0 * kTwipsPerPixel};
    CenterOverMainForm(expected, *rect);
    EXPECT_EQ(dialog.pos(),
              QPoint(int(expected.Left) / kTwipsPerPixel, int(expected.Top) / kTwipsPerPixel));
    dialog.setParent(nullptr);
    Globals().gMainForm.reset();
}

TEST_F(AccountingWidgetsTest, ListPickerLoadedWithAutoConnectFillsWhenItsListOpens) {
    // Loaded from saved settings while a company is open: the thread's raw item list is
    // filled, and the rows come when the user opens the list.
    OpenCompany();
    PropertyBag bag;
    bag.WriteProperty("ListId", int32_t(4), int32_t(5));
    bag.WriteProperty("UseRawXMLInterface", true, false);
    bag.WriteProperty("Enabled", false, true);
    bag.WriteProperty("BorderStyle", int16_t(0), int16_t(1));
    plListComboWidget picker;
    picker.ReadProperties(bag);
    ASSERT_TRUE(Globals().gItemListFilter);
    EXPECT_GT(Globals().gItemListFilter->RowCount(), 0);
    EXPECT_EQ(picker.Combo()->count(), 0);
    EXPECT_FALSE(picker.Combo()->isEnabled());
    EXPECT_FALSE(picker.Combo()->hasFrame());
    picker.Combo()->showPopup();
    EXPECT_EQ(picker.Combo()->count(), Globals().gItemListFilter->RowCount());
    picker.Combo()->hidePopup();

    // Without AutoConnect nothing is asked of the company.
    Globals().gItemListFilter = std::make_shared<QBListFilter>();
    bag.WriteProperty("AutoConnect", false, true);
    plListComboWidget manual;
    manual.ReadProperties(bag);
    EXPECT_EQ(Globals().gItemListFilter->RowCount(), 0);
}

TEST_F(AccountingWidgetsTest, NotesAndTemplateDialogs) {
    OpenCompany();
    auto prompter = std::make_shared<RecordingPrompter>();
    const std::string customer = FetchListEntriesOf(*Globals().gConn, "Customer").front().fullName;
    auto record = FetchNotesRecord(*Globals().gConn, "Customer", customer);
    NotesPresenter presenter(prompter);
    ASSERT_TRUE(presenter.Open(record, 13.0f, com::OleDate::FromCivil(2026, 3, 4)));
    NotesDialog dialog(presenter);
    EXPECT_TRUE(dialog.DateStampButton()->isVisibleTo(&dialog));
    dialog.NotesBox()->moveCursor(QTextCursor::Start);
    dialog.ClickDateStamp();
    EXPECT_TRUE(dialog.NotesBox()->toPlainText().contains(":  "));
    dialog.ClickOk();
    EXPECT_EQ(record->notes, dialog.NotesBox()->toPlainText().toStdString());

    FieldChooser chooser("Lead CustPhone CustName", Globals().gPropertyDescriptors);
    SelectFieldsDialog fields(chooser);
    EXPECT_EQ(fields.ChosenList()->count(), 2);
    fields.ChosenList()->setCurrentRow(1);
    fields.Button("Move Up")->click();
    fields.Button("OK")->click();
    EXPECT_EQ(chooser.Result(), "Lead CustName CustPhone");
}

}  // namespace
}  // namespace corvalin::controls
