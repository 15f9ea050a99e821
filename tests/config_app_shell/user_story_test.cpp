// A new user's first session, through the real main window with every editor registered,
// offscreen, from an empty data folder: add a desktop database with the database wizard, add
// a company file through the company-file dialog (opened with the file dialog, no setting
// naming it), create a populate task with the new-task wizard, run it from the program, read
// its status in the task pane and its lines in the log, and find the company's records in
// the mirror.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "config_app/common/editor_registry.h"
#include "config_app/database_editors/widgets/company_file_dialog_widget.h"
#include "config_app/database_editors/widgets/database_wizard_dialog.h"
#include "config_app/database_editors/widgets/register_database_editors.h"
#include "config_app/extension_editors/widgets/register_extension_editors.h"
#include "config_app/shell/main_presenter.h"
#include "config_app/shell/task_manager.h"
#include "config_app/shell/widgets/dialogs.h"
#include "config_app/shell/widgets/main_window.h"
#include "config_app/shell/widgets/panes.h"
#include "config_app/task_editors/widgets/new_task_wizard_dialog.h"
#include "config_app/task_editors/widgets/task_editors_registration.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "platform/com/apartment.h"
#include "platform/company/request_processor.h"
#include "platform/db/connection.h"
#include "service/cv_manager.h"
#include "tests/config_app_shell/shell_test_env.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/modal_driver.h"
#include "tests/support/qt_environment.h"
#include "tests/support/test_company.h"

const auto* const gQt = ::testing::AddGlobalTestEnvironment(
    new corvalin::testing::QtEnvironment("config_app_user_story_tests"));

namespace corvalin::config_app {
namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout = 120s) {
    return corvalin::testing::WaitForEvents(done, timeout);
}

// Types as a user does: the face hears of every edit.
void Type(QLineEdit* box, const std::string& text) {
    box->setFocus();
    box->selectAll();
    box->insert(QString::fromStdString(text));
}

QLineEdit* VisibleBox(QWidget& dialog) {
    for (auto* box : dialog.findChildren<QLineEdit*>())
        if (box->isVisible()) return box;
    return nullptr;
}

QTreeWidgetItem* Child(QTreeWidget* tree, const QString& folder, const QString& text = {}) {
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* item = root->child(i);
        if (item->text(0) != folder) continue;
        if (text.isEmpty()) return item;
        for (int j = 0; j < item->childCount(); ++j)
            if (item->child(j)->text(0) == text) return item->child(j);
    }
    return nullptr;
}

TEST(UserStory, ANewUserGoesFromAnEmptyFolderToARunningTaskAndFindsTheRecordsInTheMirror) {
    testing::ShellEnv env;
    ASSERT_FALSE(std::filesystem::exists(env.DataFolder() / "CVConfig.xml"));
    // Nothing names the open company file: the user opens it in the dialog.
    ::unsetenv(company::kOpenCompanySetting);
    const std::string companyPath = corvalin::testing::TestCompany()
                                        .Named("Harbour Supplies")
                                        .Customers(12)
                                        .Write(env.Root() / "harbour.qbc");
    const std::string mirrorPath = (env.Root() / "harbour-mirror.mdb").string();

    service::RegisterServiceClasses();
    RegisterTaskEditors(Editors());
    RegisterDatabaseEditors(Editors());
    RegisterExtensionEditors(Editors());
    auto manager = std::make_shared<service::CVManager>();
    auto port = std::make_shared<CVManagerPort>(manager);
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    MainPresenter presenter(port, prompter);
    presenter.ServiceManager = manager;
    presenter.Hooks.connectManager = [port](ManagerEvents* events) { port->Connect(events); };
    MainWindow window(presenter);
    window.show();
    corvalin::testing::ModalDriver driver;

    // The start-up notice of a first start.
    driver.When<StartupNoticeDialog>([](StartupNoticeDialog* notice) { notice->reject(); });
    ASSERT_TRUE(window.Start()) << ::testing::PrintToString(prompter->messages.size());
    ASSERT_TRUE(driver.Done());
    QTreeWidget* tree = window.Tree();

    // 1. A desktop database: Access, create new, the file, the name, Save.
    tree->setCurrentItem(Child(tree, "Databases"));
    driver.When<DatabaseWizardDialog>([&](DatabaseWizardDialog* wizard) {
        wizard->NextButton()->click();  // Access
        wizard->NextButton()->click();  // Create New Database
        Type(VisibleBox(*wizard), mirrorPath);
        wizard->NextButton()->click();
        Type(VisibleBox(*wizard), "Harbour Mirror");
        wizard->NextButton()->click();  // Save: creates the mirror
    });
    window.Action(kCmdNew)->trigger();
    ASSERT_TRUE(driver.Done());
    ASSERT_NE(Child(tree, "Databases", "Harbour Mirror"), nullptr)
        << (prompter->messages.empty() ? "" : prompter->messages.back().text);

    // 2. A company file: "Open Company File..." with the file dialog, then Ok.
    tree->setCurrentItem(Child(tree, "Company Files"));
    driver.When<CompanyFileDialogWidget>([](CompanyFileDialogWidget* dialog) {
        dialog->findChild<QPushButton*>("openCompanyFile")->click();
    });
    driver.When<QFileDialog>([&](QFileDialog* files) {
        corvalin::testing::ModalDriver::ChooseFile(files, companyPath);
    });
    driver.When<CompanyFileDialogWidget>([](CompanyFileDialogWidget* dialog) {
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    window.Action(kCmdNew)->trigger();
    ASSERT_TRUE(driver.Done());
    ASSERT_NE(Child(tree, "Company Files", "Harbour Supplies"), nullptr)
        << (prompter->messages.empty() ? "" : prompter->messages.back().text);

    // 3. A populate task of the customers with the wizard.
    tree->setCurrentItem(Child(tree, "Tasks"));
    driver.When<NewTaskWizardDialog>([](NewTaskWizardDialog* wizard) {
        wizard->next();  // the first company file and database
        for (auto* option : wizard->findChildren<QRadioButton*>())
            if (option->text() == "S&elected Tables") option->setChecked(true);
        auto* list = wizard->findChild<QListWidget*>();
        list->clearSelection();
        list->findItems("Customer", Qt::MatchExactly).first()->setSelected(true);
        wizard->next();
        wizard->next();  // not scheduled
        wizard->NameBox()->setText("Load Customers");
        wizard->button(QWizard::FinishButton)->click();
    });
    window.Action(kCmdNew)->trigger();
    ASSERT_TRUE(driver.Done());
    ASSERT_NE(Child(tree, "Tasks", "Load Customers"), nullptr)
        << (prompter->messages.empty() ? "" : prompter->messages.back().text);
    EXPECT_TRUE(prompter->messages.empty()) << prompter->messages.front().text;

    // 4. Run it from the program.
    tree->setCurrentItem(Child(tree, "Tasks", "Load Customers"));
    ASSERT_TRUE(window.Action(kCmdRun)->isEnabled());
    window.Action(kCmdRun)->trigger();
    EXPECT_EQ(window.StatusPanel(1).toStdString(), "Running task Load Customers");
    ASSERT_TRUE(WaitFor([&] { return !presenter.TaskRunning(); }));
    EXPECT_EQ(window.StatusPanel(1).toStdString(), "Complete");
    EXPECT_TRUE(prompter->messages.empty()) << prompter->messages.front().text;

    // 5. Its status in the task pane and its lines in the log.
    tree->setCurrentItem(Child(tree, "Tasks", "Load Customers"));
    auto* status = window.findChild<QLabel*>("lastRunStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(WaitFor([&] { return status->text() == "Success"; }, 60s))
        << status->text().toStdString();
    tree->setCurrentItem(Child(tree, "Logs", "Corvalin"));
    QTreeWidget* list = window.List();
    bool taskLines = false;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        taskLines = taskLines || list->topLevelItem(i)->text(2).contains("Load Customers");
    EXPECT_TRUE(taskLines) << list->topLevelItemCount() << " log rows";

    // 6. The company's customers are in the mirror.
    auto mirror = std::make_shared<db::Connection>();
    mirror->Open(mirrorPath);
    auto count = mirror->OpenRecordset("SELECT COUNT(*) FROM customer");
    EXPECT_EQ(count->Fields(0L).Value().ToLong(), 12);
    mirror->Close();

    // 7. The database's pane holds the mirror while it shows it; on Home the program lets go
    // of it, so the file alone is the whole mirror, to copy as a backup.
    tree->setCurrentItem(Child(tree, "Databases", "Harbour Mirror"));
    EXPECT_TRUE(std::filesystem::exists(mirrorPath + "-wal"));
    window.Action(kCmdHome)->trigger();
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    EXPECT_TRUE(corvalin::testing::DesktopFileComesAlone(mirrorPath));
    EXPECT_TRUE(window.close());
}

}  // namespace
}  // namespace corvalin::config_app
