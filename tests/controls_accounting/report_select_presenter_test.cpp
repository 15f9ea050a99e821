/*
 * Drives the report picker's presenter without a window, through callbacks that record what it
 * says and return prepared answers. Init fills the groups, the years and the starting range; then
 * a group and a report are chosen, and Ok hands over the configured report or Memorize stores it
 * under a name. The presenter and the tests meet in the state behind Globals and in the file of
 * memorized reports, so the checks look at both. The last test covers the message texts, which
 * need no presenter.
 */
#include "controls/accounting/report_select_presenter.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "controls/accounting/pl_globals.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "tests/support/com_errors.h"
#include "tests/support/temp_dir.h"

namespace corvalin::controls {
namespace {

namespace fs = std::filesystem;

// Each test runs on its own thread (fresh library state) with its own data folder.
class ReportSelectPresenterTest : public ::testing::Test {
  protected:
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv that follows. The subfolder is created here so that saving does not depend on the
    // presenter to make it.
    void SetUp() override {
        const char* old = std::getenv("CORVALIN_COMMON_DATA");
        if (old) oldData_ = old;
        setenv("CORVALIN_COMMON_DATA", dir_.path().c_str(), 1);
        fs::create_directories(dir_.path() / "Dravenhollow");
    }
    void TearDown() override {
        // A variable that was unset is removed again rather than set to an empty string, which
        // other code could tell apart; the optional keeps the two cases distinct.
        if (oldData_)
            setenv("CORVALIN_COMMON_DATA", oldData_->c_str(), 1);
        else
            unsetenv("CORVALIN_COMMON_DATA");
    }
    // An exception that leaves a thread's function ends the whole process, so it is caught there
    // and rethrown on the test's own thread. Joining first keeps the variables captured by
    // reference alive and makes reading error free of a race. An ASSERT that fails in the body
    // leaves only the body, not the test function.
    void OnFreshThread(const std::function<void()>& body) {
        std::exception_ptr error;
        std::thread([&] {
            try {
                body();
            } catch (...) {
                error = std::current_exception();
            }
        }).join();
        if (error) std::rethrow_exception(error);
    }
    // The callbacks capture this, so the presenter must not outlive the fixture. They read the
    // answers when called, which lets a test change confirmAnswer or nameAnswer between two steps.
    // Messages are stored as title, bar, text, with a question mark as the title of a
    // confirmation. The haveReport and showTab callbacks stay unset here; tests that need them add
    // their own before creating the presenter.
    ReportSelectUi RecordingUi() {
        ReportSelectUi ui;
        ui.message = [this](const std::string& text, const std::string& title) {
            messages.push_back(title + "|" + text);
        };
        ui.confirm = [this](const std::string& text) {
            messages.push_back("?|" + text);
            return confirmAnswer;
        };
        ui.askName = [this](const std::string& suggestion) {
            suggestions.push_back(suggestion);
            return nameAnswer;
        };
        return ui;
    }

    testing::TempDir dir_;
    std::optional<std::string> oldData_;
    std::vector<std::string> messages;
    std::vector<std::string> suggestions;
    bool confirmAnswer = false;
    std::string nameAnswer;
};

TEST_F(ReportSelectPresenterTest, EveryReportTypeIsListedInTheFirstGroupOfItsCode) {
    const auto groups = BuildReportGroups();
    ASSERT_FALSE(groups.empty());
    // A multiset keeps duplicates, so a type listed in two groups counts 2 and fails; a plain set
    // would hide that.
    std::multiset<std::string> listed;
    for (const auto& g : groups) listed.insert(g.Reports.begin(), g.Reports.end());
    for (const auto& type : accounting::ReportTypes()) {
        const auto first = std::find_if(groups.begin(), groups.end(), [&](const ReportGroup& g) {
            return g.Code == type->GroupCode();
        });
        // A type whose code belongs to no group has no list to appear in, so it is passed over.
        if (first == groups.end()) continue;
        EXPECT_EQ(listed.count(type->Name()), 1u) << type->Name();
        EXPECT_NE(std::find(first->Reports.begin(), first->Reports.end(), type->Name()),
                  first->Reports.end());
    }
}

TEST_F(ReportSelectPresenterTest, InitBuildsGroupsYearsAndTheStartingRange) {
    OnFreshThread([&] {
        ReportSelectPresenter picker(RecordingUi());
        picker.Init(2026);
        const auto& entries = picker.GroupEntries();
        // The memorized reports are not among ReportGroups; their entry is added behind the
        // others, which accounts for the one extra entry and for its index.
        ASSERT_EQ(entries.size(), picker.ReportGroups().size() + 1);
        EXPECT_EQ(entries.back(), "Memorized Reports");
        EXPECT_EQ(picker.MemorizedGroupIndex(), static_cast<int>(entries.size()) - 1);
        EXPECT_EQ(picker.GroupIndex(), 0);
        EXPECT_FALSE(picker.ReportList().empty());
        EXPECT_TRUE(std::is_sorted(picker.ReportList().begin(), picker.ReportList().end()));
        // The years run from one after the year given to Init down to nine before it, newest
        // first: for 2026 that is 2027 to 2017, eleven entries, with 2026 at index 1.
        ASSERT_EQ(picker.FiscalYears().size(), 11u);
        EXPECT_EQ(picker.FiscalYears().front(), "2027");
        EXPECT_EQ(picker.FiscalYears()[picker.DefaultFiscalYearIndex()], "2026");
        EXPECT_EQ(picker.FiscalYears().back(), "2017");
        // A stored year outside the list takes its place in it.
        EXPECT_EQ(picker.FiscalYearIndex("2011"), 11);
        // These calls build on each other, because a missing year is inserted. 2011 went behind
        // the entries 0 to 10 and got index 11; 2030 now goes to the front and moves the rest by
        // one, so 2026 is found at 2 instead of 1. Reordering the calls changes the expected
        // numbers.
        EXPECT_EQ(picker.FiscalYearIndex("2030"), 0);
        EXPECT_EQ(picker.FiscalYearIndex("2026"), 2);
        EXPECT_EQ(picker.Report().DateMacro(), kDateMacroThisMonthToDate);
        EXPECT_EQ(picker.MemorizedReportName(), "");

        // The budget frame shows for the budgets group only.
        for (size_t i = 0; i < picker.ReportGroups().size(); ++i) {
            picker.SelectGroup(static_cast<int>(i));
            std::string lower = picker.ReportGroups()[i].Name;
            for (char& c : lower) c = static_cast<char>(std::tolower(c));
            EXPECT_EQ(picker.BudgetVisible(), lower == "budgets & forecasts") << lower;
            EXPECT_FALSE(picker.DeleteVisible());
        }

        // Typing completes group names.
        const std::string first = entries.front();
        auto c = picker.Complete(first.substr(0, 3));
        EXPECT_EQ(c.index, 0);
        EXPECT_EQ(c.rest, first.substr(3));
        // Matching ignores letter case, and rest holds the part still to be typed. Completing also
        // selects the group, which is what makes Delete visible; without a match the index is -1
        // and Delete is hidden again.
        c = picker.Complete("memo");
        EXPECT_EQ(c.index, picker.MemorizedGroupIndex());
        EXPECT_EQ(c.rest, "rized Reports");
        EXPECT_TRUE(picker.DeleteVisible());
        c = picker.Complete("zzz");
        EXPECT_EQ(c.index, -1);
        EXPECT_FALSE(picker.DeleteVisible());
    });
}

TEST_F(ReportSelectPresenterTest, DatesTypedByHandSwitchToTheCustomMacro) {
    OnFreshThread([&] {
        ReportSelectPresenter picker(RecordingUi());
        picker.Init(2026);
        const auto from = picker.Report().FromDate();
        const auto to = picker.Report().ToDate();
        // An empty result means that the dates are still those on show, so the macro stays. Moving
        // the first date by one day is enough to get the custom macro.
        EXPECT_FALSE(picker.DateEdited(from, to).has_value());
        EXPECT_EQ(picker.DateEdited(from.AddDays(-1), to), kDateMacroCustom);
        // A macro's range is computed on the side: the report keeps its own until built.
        picker.DateRangeFor(kDateMacroThisMonthToDate);
        EXPECT_EQ(picker.Report().FromDate(), from);
    });
}

TEST_F(ReportSelectPresenterTest, MemorizeOverwriteAndDelete) {
    OnFreshThread([&] {
        ReportSelectPresenter picker(RecordingUi());
        picker.Init(2026);
        const std::string group = picker.GroupEntries().front();
        const std::string report = picker.ReportList().front();
        EXPECT_FALSE(picker.OkEnabled());  // no report chosen yet
        EXPECT_FALSE(picker.Layout().tabsOn[1]);
        picker.ChooseReport(report);
        EXPECT_TRUE(picker.OkEnabled());
        EXPECT_EQ(picker.ReportName(), report);
        EXPECT_EQ(picker.MemorizedReportName(), "");

        EXPECT_FALSE(picker.Memorize("", report));
        EXPECT_EQ(messages.back(), "Warning|Please select a Report Name and a Report type.");

        nameAnswer = "";  // the name dialog cancelled
        EXPECT_FALSE(picker.Memorize(group, report));
        EXPECT_FALSE(fs::exists(picker.MemorizedReportsPath()));

        // The ampersand and the angle brackets must be escaped in XML, so this name also exercises
        // the escaping in the definition.
        nameAnswer = "Month & <Year>";
        // Sets the type on the report directly, so the stored report is based on the first
        // catalogue type and not necessarily on the entry chosen above. The suggested name and the
        // later ReportName checks follow from this.
        picker.Report().SetReportType(accounting::ReportTypes().begin()[0]->Code());
        ASSERT_TRUE(picker.Memorize(group, report));
        EXPECT_EQ(suggestions.back(), accounting::ReportTypes().begin()[0]->Name());
        EXPECT_TRUE(fs::exists(picker.MemorizedReportsPath()));
        // A successful Memorize moves the picker to the memorized group and refills the list, but
        // chooses no entry there, so OK is off again.
        EXPECT_EQ(picker.GroupIndex(), picker.MemorizedGroupIndex());
        EXPECT_EQ(picker.ReportList(), std::vector<std::string>{"Month & <Year>"});
        EXPECT_FALSE(picker.OkEnabled());
        const std::string firstXml = Globals().gMemorizedReports().Item("Month & <Year>")->XML();

        // The same name in other letters: refused unless the user agrees to overwrite.
        picker.Report().SetDateMacro(kDateMacroCustom);
        // The changed range makes the new definition differ from the first one, so comparing the
        // XML tells a refused overwrite from one that was carried out.
        picker.Report().SetFromDate(com::OleDate::FromCivil(2020, 1, 1));
        nameAnswer = "MONTH & <year>";
        confirmAnswer = false;
        EXPECT_FALSE(picker.Memorize(group, report));
        EXPECT_EQ(messages.back(), "?|Overwrite existing report named: MONTH & <year>?");
        EXPECT_EQ(Globals().gMemorizedReports().Item("Month & <Year>")->XML(), firstXml);
        confirmAnswer = true;
        EXPECT_TRUE(picker.Memorize(group, report));
        // A separate collection loaded from the path shows what reached the file and not just what
        // is in memory. A count of 1 means that the overwrite replaced the entry instead of adding
        // a second under the other spelling.
        MemorizedReports fromFile;
        fromFile.LoadDefinitions(picker.MemorizedReportsPath());
        ASSERT_EQ(fromFile.Count(), 1);
        EXPECT_NE(fromFile.Item(1L)->XML(), firstXml);

        // Choosing the memorized report loads its definition and layout.
        picker.ChooseReport("Month & <Year>");
        EXPECT_EQ(picker.Report().DateMacro(), kDateMacroCustom);
        EXPECT_EQ(picker.Selections().dateMacro, kDateMacroCustom);
        // For a memorized report, ReportName gives the name of the type it is based on; its own
        // name comes from MemorizedReportName.
        EXPECT_EQ(picker.ReportName(), accounting::ReportTypes().begin()[0]->Name());
        EXPECT_EQ(Globals().gMemorizedReports().Item("Month & <Year>")->BaseReportName(),
                  picker.ReportName());
        EXPECT_TRUE(picker.OkEnabled());

        // The lookup ignores case. The name reported is the one from the first saving, neither the
        // spelling asked for here nor the one typed when overwriting.
        picker.ChooseMemorized("month & <year>");
        EXPECT_EQ(picker.MemorizedReportName(), "Month & <Year>");
        EXPECT_TRUE(picker.OkEnabled());

        picker.DeleteMemorized("");
        EXPECT_EQ(messages.back(), "Warning|Please select report to delete.");
        picker.DeleteMemorized("Month & <Year>");
        EXPECT_TRUE(picker.ReportList().empty());
        // Loading replaces what the collection held, so its count drops from 1 to 0 once the
        // deletion has been written to the file.
        fromFile.LoadDefinitions(picker.MemorizedReportsPath());
        EXPECT_EQ(fromFile.Count(), 0);
    });
}

// Only a taken name asks to overwrite; another failure of adding is the caller's.
TEST_F(ReportSelectPresenterTest, MemorizeAsksToOverwriteOnlyForATakenName) {
    OnFreshThread([&] {
        ReportSelectPresenter picker(RecordingUi());
        picker.Init(2026);
        const std::string group = picker.GroupEntries().front();
        const std::string report = picker.ReportList().front();
        picker.ChooseReport(report);
        // No report has this name, so adding fails because of the control character and not
        // because the name is taken. The hex escape ends before the N, which is no hex digit. The
        // prepared answer is yes, so a question asked by mistake would go on to overwrite rather
        // than stop quietly.
        nameAnswer = std::string("Bad\x01Name");
        confirmAnswer = true;
        EXPECT_EQ(testing::ErrorNumberOf([&] { picker.Memorize(group, report); }),
                  com::err::kInvalidProcedureCall);
        for (const auto& m : messages) EXPECT_EQ(m.find("Overwrite"), std::string::npos) << m;
        // A failed add must leave nothing behind, neither an entry in memory nor a file.
        EXPECT_EQ(Globals().gMemorizedReports().Count(), 0);
        EXPECT_FALSE(fs::exists(picker.MemorizedReportsPath()));
    });
}

// Tabbing through the dates of a chosen macro keeps that macro; a typed date switches to
// the hand-entered one.
TEST_F(ReportSelectPresenterTest, UneditedDatesOfAnotherMacroKeepThatMacro) {
    OnFreshThread([&] {
        ReportSelectPresenter picker(RecordingUi());
        picker.Init(2026);
        const auto initial = picker.ShownRange();
        EXPECT_FALSE(picker.DateEdited(initial.first, initial.second).has_value());
        EXPECT_EQ(picker.DateEdited(initial.first.AddDays(-1), initial.second), kDateMacroCustom);

        // Any macro whose range differs from the first one's.
        int32_t other = 1;
        while (other < kDateMacroCustom && picker.DateRangeFor(other) == initial) ++other;
        // The search above compares ranges because two macros can cover the same days on some
        // dates. Choosing a macro changes the range on show, which DateEdited compares with, while
        // the report keeps its own range; that is why the dates of the new macro count as
        // unedited.
        const auto range = picker.DateMacroChosen(other);
        ASSERT_NE(range, initial);
        EXPECT_EQ(picker.Report().FromDate(), initial.first);  // the report keeps its range
        EXPECT_FALSE(picker.DateEdited(range.first, range.second).has_value());
        EXPECT_EQ(picker.DateEdited(range.first, range.second.AddDays(1)), kDateMacroCustom);
    });
}

// Completing a group refills the report list, so a report chosen then is that group's.
TEST_F(ReportSelectPresenterTest, CompletingAGroupFillsItsReports) {
    OnFreshThread([&] {
        ReportSelectPresenter picker(RecordingUi());
        picker.Init(2026);
        // Starts from the memorized group, which is empty here, so a list that Complete failed to
        // refill could not match the expected one.
        picker.SelectGroup(picker.MemorizedGroupIndex());
        const auto& groups = picker.ReportGroups();
        ASSERT_GE(groups.size(), 2u);
        const std::string second = groups[1].Name;
        // Only the last letter is left out, so the typed text is long enough not to fit the first
        // group, which would give index 0.
        const auto c = picker.Complete(second.substr(0, second.size() - 1));
        EXPECT_EQ(c.index, 1);
        // The picker shows its list sorted while the group keeps its own order, so a copy is
        // sorted for the comparison.
        auto expected = groups[1].Reports;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(picker.ReportList(), expected);
        picker.ChooseReport(picker.ReportList().front());
        EXPECT_TRUE(picker.OkEnabled());
    });
}

// Editing a stored report (Init, then ModifyReport) chooses its group and entry, so OK
// hands it back edited in place.
TEST_F(ReportSelectPresenterTest, EditingAStoredReportChoosesItsGroupAndEntry) {
    OnFreshThread([&] {
        std::shared_ptr<accounting::QBReport> handed;
        ReportSelectUi ui = RecordingUi();
        // Copying the shared pointer keeps the report alive for the checks after Ok and allows the
        // comparison with the stored one.
        ui.haveReport = [&](std::shared_ptr<accounting::QBReport>& r) { handed = r; };
        ReportSelectPresenter picker(ui);
        picker.Init(2026);
        // A report of a group other than the first, that needs no selection.
        std::shared_ptr<const accounting::QBReportType> type;
        // In the first group, a picker still in its state after Init would pass the group check by
        // accident. A type that requires accounts or names would make Ok stop at the filters, as
        // these selections name none.
        for (const auto& t : accounting::ReportTypes())
            if (t->GroupCode() != picker.ReportGroups().front().Code &&
                !t->RequiresAccountSelection() && !t->RequiresNameSelection() &&
                ReportGroupOf(t->Code()) != kBudgetGroupCode) {
                type = t;
                break;
            }
        ASSERT_TRUE(type);
        auto stored = std::make_shared<accounting::QBReport>();
        stored->SetReportType(type->Code());
        // The custom macro with fixed dates keeps the range independent of the day on which the
        // test runs.
        stored->SetDateMacro(kDateMacroCustom);
        stored->SetFromDate(com::OleDate::FromCivil(2025, 3, 1));
        stored->SetToDate(com::OleDate::FromCivil(2025, 3, 31));
        picker.ModifyReport(stored, "");
        EXPECT_EQ(picker.ReportGroups()[picker.GroupIndex()].Code, type->GroupCode());
        EXPECT_EQ(picker.SelectedReport(), type->Name());
        EXPECT_TRUE(picker.OkEnabled());
        // While a stored report is being edited, the lists are off, so it cannot be exchanged for
        // another one.
        EXPECT_FALSE(picker.ListsEnabled());
        EXPECT_EQ(picker.ShownRange().first, stored->FromDate());
        // Starts from the presenter's own selections, which carry the stored dates, and changes
        // the basis alone. The check of ToDate at the end shows that Ok keeps the rest.
        ReportSelections s = picker.Selections();
        s.basisText = "Cash";
        ASSERT_TRUE(picker.Ok(picker.SelectedReport(), s, false));
        EXPECT_EQ(handed, stored);
        EXPECT_EQ(stored->Basis(), "Cash");
        EXPECT_EQ(stored->ToDate(), com::OleDate::FromCivil(2025, 3, 31));
    });
}

TEST_F(ReportSelectPresenterTest, OkHandsTheConfiguredReportBack) {
    OnFreshThread([&] {
        std::shared_ptr<accounting::QBReport> handed;
        int tabShown = -1;
        ReportSelectUi ui = RecordingUi();
        ui.haveReport = [&](std::shared_ptr<accounting::QBReport>& r) { handed = r; };
        ui.showTab = [&](int tab) { tabShown = tab; };
        ReportSelectPresenter picker(ui);
        picker.Init(2026);

        // The third argument of Ok asks for the report to be run as well; with false it is only
        // configured and handed over.
        EXPECT_FALSE(picker.Ok("", {}, false));
        EXPECT_EQ(messages.back(), "Warning|Please select a report.");

        const std::string report = picker.ReportList().front();
        picker.ChooseReport(report);
        ReportSelections s;
        s.dateMacro = kDateMacroCustom;
        s.fromDate = com::OleDate::FromCivil(2024, 2, 1);
        s.toDate = com::OleDate::FromCivil(2024, 2, 29);
        s.basisText = "Accrual";
        // Whether the first report in the list requires accounts depends on the catalogue, so the
        // layout is asked. If it does, Ok stops, brings up tab 1 and gives a message with an empty
        // title; with an account supplied, the next call can succeed.
        if (picker.Layout().forceAccountsByName) {
            EXPECT_FALSE(picker.Ok(report, s, false));
            EXPECT_EQ(tabShown, 1);
            EXPECT_EQ(messages.back(), "|This report requires an account selection.");
            s.accounts = {FilterChoice::ByName, "", {"Checking"}, false};
        }
        if (picker.Layout().forceNamesByName) s.names = {FilterChoice::ByName, "", {"Acme"}, false};
        ASSERT_TRUE(picker.Ok(report, s, false));
        ASSERT_TRUE(handed);
        // The report handed over is the presenter's own object and not a copy, so later changes
        // made through the picker show in it too.
        EXPECT_EQ(handed.get(), &picker.Report());
        EXPECT_EQ(handed->ReportType(), accounting::ReportTypes().FindName(report)->Code());
        EXPECT_EQ(handed->ToDate(), s.toDate);
        EXPECT_EQ(handed->Basis(), "Accrual");

        // Running without an open company shows the failure and hands nothing back.
        handed.reset();
        // The pointer was cleared first, so a report left from the earlier Ok cannot be mistaken
        // for one handed over now.
        EXPECT_FALSE(picker.Ok(report, s, true));
        EXPECT_FALSE(handed);
        // Searching backwards from position 0 can only match at the very start, so this checks for
        // an empty title and leaves the text of the failure open.
        EXPECT_EQ(messages.back().rfind("|", 0), 0u);
        // After the failed run, the shared connection must not be left with a trace file path.
        EXPECT_EQ(Globals().gConn->TraceFilePath(), "");
    });
}

TEST(ReportSelectMessagesTest, FailedRunsAndIncludeSubsChecks) {
    struct Case {
        int32_t number;
        std::string description;
        std::string message;
    };
    // For 3110 the column is the text between the quotes, and without a closing quote it runs to
    // the end, as with Bar. For 3151 the message depends on the element named in the description;
    // a description that names none is passed on unchanged. A number with no rule of its own, such
    // as 42, is added behind the description. The cast is needed because 0x80040400 does not fit a
    // positive int32_t.
    const Case cases[] = {
        {3110, "Invalid column name: \"Foo\" here",
         "The column: Foo is not valid for this report."},
        {3110, "Invalid column name: \"Bar", "The column: Bar is not valid for this report."},
        {3261, "x",
         "A column you selected requires permission to access personal data which "
         "you are not entitled for."},
        {int32_t(0x80040400), "x", "Your filter combinations are invalid for this request."},
        {3151, "This report does not support: RowsToInclude",
         "Rows to include selection is invalid for this report."},
        {3151, "This report does not support: AccountFilter",
         "Account filters are not valid for this report."},
        {3151, "This report does not support: SummarizeRowsBy",
         "Summarize columns by selection is invalid for this report."},
        {3151, "short", "short"},
        {42, "Something failed", "Something failed 42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunReportErrorMessage(com::ComError(c.number, "QB", c.description)), c.message)
            << c.description;

    // The first argument picks the kind of filter, 0 for accounts and 3 for classes, and the
    // second is the number of entries selected. One entry gives an empty text, meaning no
    // objection; two or five give the message for that kind.
    EXPECT_EQ(ReportSelectPresenter::IncludeSubsMessage(0, 1), "");
    EXPECT_EQ(ReportSelectPresenter::IncludeSubsMessage(0, 2),
              "Sub accounts can only be included for a single account selection.");
    EXPECT_EQ(ReportSelectPresenter::IncludeSubsMessage(3, 5),
              "Sub Classes can only be included for a single Class selection.");
}

}  // namespace
}  // namespace corvalin::controls
