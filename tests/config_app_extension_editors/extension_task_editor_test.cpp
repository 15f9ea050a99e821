// The extension task editor: its checks, which fields it writes for which extension, the
// parameter list, and a use that ends without Save.
#include <filesystem>

#include <gtest/gtest.h>

#include "config_app/common/globals.h"
#include "config_app/extension_editors/extension_task_editor.h"
#include "config_app/extension_editors/settings_host.h"
#include "config_app/task_editors/task_sections.h"
#include "controls/input/prompter.h"
#include "engine/config/config_names.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/run/cv_log.h"
#include "platform/com/text.h"
#include "tests/engine_run/run_test_support.h"

namespace corvalin::config_app {
namespace {

class ExtensionTaskEditorTest : public ::testing::Test {
  protected:
    ExtensionTaskEditorTest() {
        auto db = config_.Databases()->Add("Mirror");
        auto company = std::make_shared<engine::CVQBFile>();
        company->CompanyName = "Sample";
        company->CompanyPath = "/srv/sample.qbw";
        config_.QBFiles()->AddExisting(company);
        auto ext = config_.Extensions()->Add("Copy");
        ext->UsesDB = true;
    }
    ExtensionTaskEditor Make() {
        ExtensionTaskServices services;
        services.prompter = prompter_;
        services.editParams = [this](engine::CVTask&, engine::CVExtension&) { return next_; };
        services.connectCompany = [this](const std::string& path) {
            connected_.push_back(path);
            return true;
        };
        services.closeCompany = [this] { ++closed_; };
        services.statuses = statuses_;
        return ExtensionTaskEditor(config_, services);
    }
    std::string Last() const {
        return prompter_->messages.empty() ? "" : prompter_->messages.back().text;
    }

    engine::testing::RunEnv env_;
    engine::CVConfig config_;
    std::shared_ptr<controls::RecordingPrompter> prompter_ =
        std::make_shared<controls::RecordingPrompter>();
    std::shared_ptr<engine::CVTaskStatuses> statuses_ = std::make_shared<engine::CVTaskStatuses>();
    std::string next_;
    std::vector<std::string> connected_;
    int closed_ = 0;
};

TEST_F(ExtensionTaskEditorTest, NewTaskChecksAndFields) {
    auto editor = Make();
    EXPECT_FALSE(editor.BeginAdd("Nope"));
    EXPECT_EQ(Last(), "Nope is not a valid task type");
    ASSERT_TRUE(editor.BeginAdd("copy"));
    EXPECT_TRUE(editor.DatabaseVisible());
    EXPECT_FALSE(editor.CompanyVisible());
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(Last(), "You have not set parameters");
    editor.EditParameters();  // cancelled: nothing changes
    EXPECT_TRUE(editor.ParameterLines().empty());
    next_ = "<Parameters><Host>h</Host><ns:Path>p</ns:Path></Parameters>";
    editor.EditParameters();
    EXPECT_EQ(editor.ParameterLines(), (std::vector<std::string>{"Host:  h", "Path:  p"}));
    EXPECT_TRUE(connected_.empty());
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(Last(), "Task name cannot be blank");
    auto existing = config_.Tasks()->Add("Taken");
    editor.Name = "TAKEN";
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(Last(), "Task name must be unique");
    EXPECT_EQ(editor.Focus(), ExtensionTaskEditor::Field::Name);
    // Names are checked as the file keeps them: trimmed, and without control characters.
    // A control character is named, with the field and where it stands.
    const std::pair<const char*, const char*> refused[] = {
        {"   ", "Task name cannot be blank"},
        {" Taken ", "Task name must be unique"},
        {"Ta\x0fken",
         "The task name holds the control character U+000F after \"Ta\", which a name cannot "
         "hold. Remove it."},
        {"Line\nbreak",
         "The task name holds a line feed (U+000A) after \"Line\", which a name cannot hold. "
         "Remove it."},
        {"\x7f",
         "The task name holds the control character U+007F at its start, which a name cannot "
         "hold. Remove it."},
        // The file drops U+FFFE: saved, it would be a second "Taken".
        {"Taken\xEF\xBF\xBE",
         "The task name holds the character U+FFFE after \"Taken\", which a name cannot hold. "
         "Remove it."},
        {"Taken\xC2\x85",
         "The task name holds the control character U+0085 after \"Taken\", which a name "
         "cannot hold. Remove it."},
    };
    for (const auto& [name, message] : refused) {
        editor.Name = name;
        EXPECT_FALSE(editor.Save()) << name;
        EXPECT_EQ(Last(), message);
    }
    editor.Name = "  Mine ";
    editor.SelectDatabase(0);
    ASSERT_TRUE(editor.Save());
    auto task = editor.Result();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Name, "Mine");
    EXPECT_EQ(task->ExtensionName, "Copy");
    EXPECT_EQ(task->Operation, engine::cvOperExtension);
    EXPECT_EQ(task->DatabaseName, "Mirror");
    EXPECT_EQ(task->QBFile, "");
    EXPECT_EQ(config_.Tasks()->Count(), 1);  // the caller adds it

    // The next use, ended by the window's frame, returns nothing.
    ASSERT_TRUE(editor.BeginAdd("Copy"));
    editor.Cancel();
    EXPECT_EQ(editor.Result(), nullptr);
}

// The settings face is given the task's name: while adding, the name typed so far (its label
// was empty before); while editing, the task's own.
TEST_F(ExtensionTaskEditorTest, TheSettingsFaceIsGivenTheTaskName) {
    std::vector<std::string> given;
    ExtensionTaskServices services;
    services.prompter = prompter_;
    services.statuses = statuses_;
    services.editParams = [&](engine::CVTask& task, engine::CVExtension&) {
        given.push_back(task.Name);
        return std::string("<Parameters><Host>h</Host></Parameters>");
    };
    ExtensionTaskEditor editor(config_, services);
    ASSERT_TRUE(editor.BeginAdd("Copy"));
    editor.Name = "Nightly copy";
    editor.EditParameters();
    editor.Name = "Nightly copy 2";
    editor.EditParameters();
    ASSERT_TRUE(editor.Save());
    config_.Tasks()->AddExisting(editor.Result());
    ASSERT_TRUE(editor.BeginEdit("nightly copy 2"));
    editor.EditParameters();
    EXPECT_EQ(given,
              (std::vector<std::string>{"Nightly copy", "Nightly copy 2", "Nightly copy 2"}));
}

// Opened and saved unchanged, a task whose database is stored in another letter case keeps
// it: the stored name matches the configured database without case.
TEST_F(ExtensionTaskEditorTest, ADatabaseStoredInAnotherLetterCaseIsKept) {
    auto task = config_.Tasks()->Add("Nightly");
    task->Operation = engine::cvOperExtension;
    task->ExtensionName = "COPY";
    task->DatabaseName = "MIRROR";
    task->Parameters = "<Parameters><Host>h</Host></Parameters>";
    ASSERT_EQ(config_.Save(), 0);
    auto editor = Make();
    ASSERT_TRUE(editor.BeginEdit("nightly"));
    ASSERT_TRUE(editor.Save());
    engine::CVConfig reread;
    reread.Load("");
    ASSERT_TRUE(reread.Tasks()->ItemExists("Nightly"));
    EXPECT_TRUE(text::EqualsNoCase(reread.Tasks()->Item("Nightly")->DatabaseName, "Mirror"))
        << "\"" << reread.Tasks()->Item("Nightly")->DatabaseName << "\"";
}

// An extension with a log per task names the log file after the task: a name the file system
// cannot take for a file is refused where it is typed, the longest it can take is kept.
TEST_F(ExtensionTaskEditorTest, ATaskNameTooLongForItsLogFileIsRefused) {
    config_.Extensions()->Item("Copy")->LogFileUsage = engine::cvLogFileUsagePerTask;
    auto editor = Make();
    ASSERT_TRUE(editor.BeginAdd("Copy"));
    next_ = "<Parameters><Host>h</Host></Parameters>";
    editor.EditParameters();
    editor.Name = std::string(248, 'n');
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(Last(), kMsgNameTooLongForLog);
    EXPECT_EQ(editor.Focus(), ExtensionTaskEditor::Field::Name);
    editor.Name = std::string(247, 'n');
    ASSERT_TRUE(editor.Save());
    ASSERT_NE(editor.Result(), nullptr);
    engine::cvLog log;
    log.SetName(editor.Result()->Name);  // the runner's log of the task can be made
    EXPECT_TRUE(std::filesystem::exists(log.Path()));

    // Without a log per task the name names no file.
    config_.Extensions()->Item("Copy")->LogFileUsage = engine::cvLogFileUsageNone;
    ASSERT_TRUE(editor.BeginAdd("Copy"));
    editor.EditParameters();
    editor.Name = std::string(300, 'm');
    EXPECT_TRUE(editor.Save());
}

TEST_F(ExtensionTaskEditorTest, EditChecksAndCompanyConnection) {
    auto editor = Make();
    EXPECT_FALSE(editor.BeginEdit("None"));
    EXPECT_EQ(Last(), "None is not a valid task");
    auto plain = config_.Tasks()->Add("Plain");
    EXPECT_FALSE(editor.BeginEdit("Plain"));
    EXPECT_EQ(Last(), "Not exxtension defined for task Plain");
    plain->ExtensionName = "Gone";
    EXPECT_FALSE(editor.BeginEdit("Plain"));
    EXPECT_EQ(Last(), "Invalid extension name Gone");

    auto qb = config_.Extensions()->Add("Books");
    qb->UsesQB = true;
    plain->ExtensionName = "Books";
    plain->Parameters = "<Parameters><A>1</A></Parameters>";
    ASSERT_TRUE(editor.BeginEdit("plain"));
    EXPECT_FALSE(editor.NameEnabled());
    EXPECT_EQ(editor.SelectedCompany(), -1);
    editor.EditParameters();
    EXPECT_EQ(Last(), "Please select company file before configuring parameters.");
    editor.SelectCompany(0);
    EXPECT_EQ(plain->QBFile, "/srv/sample.qbw");  // at once
    next_ = "<Parameters><A>2</A></Parameters>";
    editor.EditParameters();
    EXPECT_EQ(connected_, std::vector<std::string>{"/srv/sample.qbw"});
    EXPECT_EQ(closed_, 1);
    // Cancel keeps what was written in place.
    editor.Cancel();
    EXPECT_EQ(plain->Parameters, next_);
    EXPECT_FALSE(editor.Saved());
    ASSERT_TRUE(editor.BeginEdit("Plain"));
    EXPECT_EQ(editor.SelectedCompany(), 0);
    EXPECT_TRUE(editor.Save());
    EXPECT_EQ(editor.Result(), nullptr);  // an edit hands back no new task
}

TEST_F(ExtensionTaskEditorTest, TheSchedulingFrameShowsAndWritesTheSchedule) {
    const com::OleDate sixThirty = com::OleDate::FromCivil(1899, 12, 30, 6, 30, 0);
    next_ = "<Parameters><A>1</A></Parameters>";
    auto editor = Make();

    // New tasks: unscheduled until the user says so, then as the database-sync editors
    // write a schedule.
    struct Case {
        int unit;
        int32_t interval;
        int32_t units;
    };
    for (const Case& c : {Case{0, 2, engine::cvRptDaily}, Case{1, 3, engine::cvRptHours},
                          Case{2, 45, engine::cvRptMins}}) {
        SCOPED_TRACE(c.unit);
        ASSERT_TRUE(editor.BeginAdd("Copy"));
        TaskSections& schedule = editor.Schedule();
        EXPECT_FALSE(schedule.Scheduled());
        EXPECT_FALSE(schedule.UnitEnabled());
        schedule.ChooseSchedule(true);
        schedule.SelectUnit(c.unit);
        EXPECT_EQ(schedule.StartTimeEnabled(), c.unit == 0);
        schedule.SetInterval(c.interval);
        schedule.SetStartTime(sixThirty);
        editor.EditParameters();
        editor.Name = "Job " + std::to_string(c.unit);
        ASSERT_TRUE(editor.Save());
        auto task = editor.Result();
        EXPECT_EQ(task->RepeatUnits, c.units);
        EXPECT_EQ(task->RepeatInterval, c.interval);
        EXPECT_EQ(task->StartTime, c.unit == 0 ? sixThirty : com::OleDate());
    }
    ASSERT_TRUE(editor.BeginAdd("Copy"));
    EXPECT_EQ(editor.Schedule().Interval(), 1);
    editor.EditParameters();
    editor.Name = "By hand";
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(editor.Result()->RepeatUnits, engine::cvRptNone);
    // Reopened, it shows the interval it was made with, not the editor's default.
    config_.Tasks()->AddExisting(editor.Result());
    ASSERT_TRUE(editor.BeginEdit("By hand"));
    EXPECT_FALSE(editor.Schedule().Scheduled());
    EXPECT_EQ(editor.Schedule().Interval(), 1);
    editor.Cancel();

    // An edited task shows its schedule; a save that keeps it keeps the task's status, one
    // that changes it drops the status so the next run follows the new schedule.
    auto nightly = config_.Tasks()->Add("Nightly");
    nightly->ExtensionName = "Copy";
    nightly->Operation = engine::cvOperExtension;
    nightly->Parameters = next_;
    nightly->RepeatUnits = engine::cvRptDaily;
    nightly->RepeatInterval = 2;
    nightly->StartTime = sixThirty;
    statuses_->Update([](engine::CVTaskStatuses& statuses) {
        statuses.Add("Nightly")->LastRunStatus = "Success";
    });
    auto hasStatus = [&] {
        statuses_->Load();
        return statuses_->ItemExists("Nightly");
    };
    ASSERT_TRUE(editor.BeginEdit("Nightly"));
    EXPECT_TRUE(editor.Schedule().Scheduled());
    EXPECT_EQ(editor.Schedule().UnitText(), "Days");
    EXPECT_EQ(editor.Schedule().Interval(), 2);
    EXPECT_EQ(editor.Schedule().StartTime(), sixThirty);
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(nightly->RepeatUnits, engine::cvRptDaily);
    EXPECT_TRUE(hasStatus());

    ASSERT_TRUE(editor.BeginEdit("Nightly"));
    editor.Schedule().ChooseSchedule(false);
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(nightly->RepeatUnits, engine::cvRptNone);
    EXPECT_EQ(nightly->RepeatInterval, 2);  // kept, as the task editor keeps it
    EXPECT_FALSE(hasStatus());
    ASSERT_TRUE(editor.BeginEdit("Nightly"));
    EXPECT_EQ(editor.Schedule().Interval(), 2);  // shown as kept
    editor.Cancel();
    engine::CVConfig saved;
    ASSERT_EQ(saved.Load(), 0);
    EXPECT_EQ(saved.Tasks()->Item("Nightly")->RepeatUnits, engine::cvRptNone);
}

TEST_F(ExtensionTaskEditorTest, AnOnlineCompanyTaskCannotBeScheduled) {
    auto online = std::make_shared<engine::CVQBFile>();
    online->CompanyName = "Online";
    online->CompanyPath = engine::kOnlineCompanyPath;
    config_.QBFiles()->AddExisting(online);
    config_.Extensions()->Add("Books")->UsesQB = true;
    next_ = "<Parameters><A>1</A></Parameters>";
    auto editor = Make();
    ASSERT_TRUE(editor.BeginAdd("Books"));
    editor.Schedule().ChooseSchedule(true);  // chosen before the company
    editor.SelectCompany(1);
    editor.EditParameters();
    editor.Name = "Cloud";
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(Last(), kMsgScheduleOnline);
    EXPECT_EQ(prompter_->messages.back().icon, controls::MessageIcon::Critical);
    EXPECT_FALSE(editor.Schedule().Scheduled());
    // Chosen after the company, the frame refuses at once.
    prompter_->messages.clear();
    editor.Schedule().ChooseSchedule(true);
    EXPECT_EQ(Last(), kMsgScheduleOnline);
    EXPECT_FALSE(editor.Schedule().Scheduled());
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(editor.Result()->RepeatUnits, engine::cvRptNone);
}

TEST(SettingsHostTest, ClassesThatAreNotSettingsObjectsAreRefused) {
    engine::testing::RunEnv env;
    engine::CVExtension extension;
    extension.ConfigProgId = "No.Such.Class";
    SettingsHost host;
    EXPECT_THROW(host.Begin(extension, nullptr), com::ComError);
    EXPECT_EQ(host.Result(), "");
    EXPECT_FALSE(host.Ended());
}

}  // namespace
}  // namespace corvalin::config_app
