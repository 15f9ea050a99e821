// The Qt faces, offscreen: the wizard dialog driven by its buttons creates a desktop mirror,
// and the pane widget shows the presenter's rows and its overlay.
#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "config_app/database_editors/widgets/company_file_dialog_widget.h"
#include "config_app/database_editors/widgets/database_pane_widget.h"
#include "config_app/database_editors/widgets/database_wizard_dialog.h"
#include "config_app/database_editors/widgets/register_database_editors.h"
#include "engine/config/cv_databases.h"
#include "mirror/engine/rk_database.h"
#include "platform/company/request_processor.h"
#include "tests/config_app_database_editors/editors_test_support.h"
#include "tests/support/modal_driver.h"
#include "tests/support/qt_environment.h"
#include "tests/support/scoped_env.h"
#include "updater/common/database_master.h"

namespace corvalin::config_app {
namespace {

// Runs the wizard, the company file dialog and the pane through their real Qt widgets, while the
// presenters behind them are checked for the outcome. Clicks and typed text go in through the
// widgets; where a test changes a presenter directly, it calls Refresh so that the face catches
// up. Modal dialogs are answered by steps registered before the call that opens them. GoogleTest
// takes ownership of the environment registered here and sets it up before the first test, which
// is needed because widgets cannot exist without a QApplication.
const auto* const gQt = ::testing::AddGlobalTestEnvironment(
    new corvalin::testing::QtEnvironment("database_editors_widgets_tests"));

// The line edit of the current page that is shown (the first one when there are several).
QLineEdit* VisibleBox(QWidget& dialog) {
    // isVisible is true only when the dialog itself has been shown, so this finds nothing before
    // show(). Callers pass the result straight to Type, which does not check for null; they assert
    // the current page first.
    for (auto* box : dialog.findChildren<QLineEdit*>()) {
        if (box->isVisible()) return box;
    }
    return nullptr;
}

// Types as a user does: the face hears of every edit.
void Type(QLineEdit* box, const std::string& text) {
    box->setFocus();
    // insert adds at the cursor and raises textEdited, as typing does. setText would replace the
    // whole content and raise only textChanged.
    box->insert(QString::fromStdString(text));
}

class EditorsWidgetsTest : public ::testing::Test, public testing::EditorsFixture {};

TEST_F(EditorsWidgetsTest, TheWizardDialogCreatesADesktopMirror) {
    DatabaseWizard wizard(context);
    DatabaseWizardDialog dialog(wizard, nullptr);
    wizard.Begin();
    // Begin changed the presenter behind the dialog's back, so the dialog must be refreshed before
    // its buttons are judged.
    dialog.Refresh();
    dialog.show();
    EXPECT_FALSE(dialog.PrevButton()->isVisible());
    dialog.NextButton()->click();  // Access
    EXPECT_TRUE(dialog.PrevButton()->isVisible());
    dialog.NextButton()->click();  // Create New Database
    ASSERT_EQ(wizard.CurrentPage(), 2);
    const std::string path = dir.file("faced.mdb").string();
    Type(VisibleBox(dialog), path);
    dialog.NextButton()->click();
    // The wizard goes from page 2 straight to the name page, 4. Page 3, which holds the login for
    // server databases, is passed over for a desktop file.
    ASSERT_EQ(wizard.CurrentPage(), 4) << ::testing::PrintToString(Texts());
    // The ampersand is Qt's mark for the shortcut key; on the last page the Next button becomes
    // the save button.
    EXPECT_EQ(dialog.NextButton()->text(), "&Save");
    Type(VisibleBox(dialog), "Faced");
    dialog.NextButton()->click();
    ASSERT_TRUE(wizard.Finished()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(wizard.Result()->Name, "Faced");
    std::string status;
    EXPECT_TRUE(wizard.Result()->ValidateDB(status)) << status;
}

// "~/" at the start of a typed path is the home folder, in the wizard's path box and in the
// company file dialog's file box.
TEST_F(EditorsWidgetsTest, APathTypedFromTheHomeFolderIsTaken) {
    corvalin::testing::ScopedEnv env;
    // HOME is pointed at the test's own folder, so whatever "~/" expands to lands there and can be
    // compared with a known path.
    env.Set("HOME", dir.path().c_str());
    std::filesystem::create_directories(dir.path() / "corvalin");
    DatabaseWizard wizard(context);
    DatabaseWizardDialog dialog(wizard, nullptr);
    wizard.Begin();
    dialog.Refresh();
    dialog.show();
    dialog.NextButton()->click();  // Access
    dialog.NextButton()->click();  // Create New Database
    ASSERT_EQ(wizard.CurrentPage(), 2);
    // The leading blank is deliberate input: the database name expected below has neither the
    // blank nor the tilde, so both must be dealt with before the file is created.
    Type(VisibleBox(dialog), " ~/corvalin/mirror.db");
    dialog.NextButton()->click();
    ASSERT_EQ(wizard.CurrentPage(), 4) << ::testing::PrintToString(Texts());
    Type(VisibleBox(dialog), "Home");
    dialog.NextButton()->click();
    ASSERT_TRUE(wizard.Finished()) << ::testing::PrintToString(Texts());
    const std::string made = (dir.path() / "corvalin" / "mirror.db").string();
    EXPECT_EQ(wizard.Result()->DBName(), made);
    EXPECT_TRUE(std::filesystem::is_regular_file(made));

    // Without the setting no company counts as open, so the entry can only come from the file
    // chosen in the dialog.
    unsetenv(company::kOpenCompanySetting);
    const std::string company = testing::MakeSmallCompany(dir, "home.qbc", "Home Goods");
    CompanyFileDialog presenter(context);
    CompanyFileDialogWidget face(presenter, nullptr);
    corvalin::testing::ModalDriver driver;
    // The steps follow the order in which the windows come up: the company dialog, the file dialog
    // opened from it, then the company dialog again. They are registered before AddCompany, which
    // does not return until the dialogs are finished.
    driver.When<CompanyFileDialogWidget>([&](CompanyFileDialogWidget* box) {
        box->findChild<QPushButton*>("openCompanyFile")->click();
    });
    driver.When<QFileDialog>([&](QFileDialog* files) {
        // The company lies directly in the folder HOME names, so "~/" and the bare file name, here
        // "~/home.qbc", lead to it.
        corvalin::testing::ModalDriver::ChooseFile(
            files, "~/" + std::filesystem::path(company).filename().string());
    });
    driver.When<CompanyFileDialogWidget>([&](CompanyFileDialogWidget* box) {
        box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    auto entry = face.AddCompany();
    EXPECT_TRUE(driver.Done());
    ASSERT_NE(entry, nullptr) << ::testing::PrintToString(Texts());
    EXPECT_EQ(entry->CompanyPath, company);
}

TEST_F(EditorsWidgetsTest, IntegratedSecurityLocksTheLoginOfSqlServerOnly) {
    DatabaseWizard wizard(context);
    DatabaseWizardDialog dialog(wizard, nullptr);
    wizard.Begin();
    wizard.SetKindOption(kOptSqlServer);
    // The first Next leaves the kind page and the second accepts the action page as it stands,
    // which brings the wizard to the login on page 3.
    wizard.Next();
    wizard.Next();
    wizard.SetUseIntegratedSecurity(true);
    dialog.Refresh();
    dialog.show();
    QLineEdit* password = nullptr;
    // The password box is recognised by its echo mode. The pointer is used again after paging back
    // and forth, so the dialog must keep the same box alive across pages.
    for (auto* box : dialog.findChildren<QLineEdit*>())
        if (box->echoMode() == QLineEdit::Password) password = box;
    ASSERT_NE(password, nullptr);
    EXPECT_FALSE(password->isEnabled());
    dialog.PrevButton()->click();
    dialog.PrevButton()->click();
    // Integrated security is not switched off before changing to MySQL. The box must be enabled
    // all the same, because the setting counts for SQL Server alone.
    wizard.SetKindOption(kOptMySql);
    dialog.Refresh();
    dialog.NextButton()->click();
    dialog.NextButton()->click();
    ASSERT_EQ(wizard.CurrentPage(), 3);
    EXPECT_TRUE(password->isEnabled());
    EXPECT_TRUE(password->isVisible());
}

TEST_F(EditorsWidgetsTest, ThePaneWidgetShowsRowsAndTheOverlay) {
    DatabaseWizard wizard(context);
    const std::string path = dir.file("pane.mdb").string();
    testing::WizardToNamePage(wizard, kOptAccess, kOptCreateNew, path);
    wizard.SetName("Pane");
    wizard.Next();
    ASSERT_TRUE(wizard.Finished());
    // The pane looks a database up by its name in the configuration, so the wizard's result has to
    // be added before SetDB("Pane").
    config->Databases()->AddExisting(wizard.Result());
    {
        // The block ends the seeding connection's life before the pane is built and reads the
        // rows.
        auto c = std::make_shared<db::Connection>();
        c->Open(wizard.Result()->ConnectionString());
        testing::SeedPaneRows(*c);
    }
    DatabasePane pane(context);
    DatabasePaneWidget widget(pane);
    // About the room the main window gives its panes at its default size.
    widget.resize(600, 470);
    widget.show();
    widget.SetDB("Pane");
    EXPECT_EQ(widget.StatusGrid()->rowCount(), int(pane.StatusRows().size()));
    EXPECT_EQ(widget.ErrorGrid()->rowCount(), 3);
    // Every table name and date is whole; the columns take the room and the last stretches.
    QApplication::processEvents();
    EXPECT_EQ(corvalin::testing::CutTexts(widget), std::vector<std::string>{});
    // Tab 1 holds the errors. It is laid out and measured by itself, since the first check ran
    // with the status tab in front.
    widget.Tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(corvalin::testing::CutTexts(widget), std::vector<std::string>{});
    EXPECT_TRUE(pane.ErrorButtonsVisible());
    // A name the configuration lacks brings up the overlay instead of leaving the former database
    // on show.
    widget.SetDB("nothing");
    EXPECT_TRUE(pane.OverlayVisible());
}

TEST_F(EditorsWidgetsTest, TheCompanyFileDialogOpensAFileTheUserChoosesAndOkAddsIt) {
    // No setting names an open company: the desktop's file dialog is how the user opens one.
    unsetenv(company::kOpenCompanySetting);
    const std::string path = testing::MakeSmallCompany(dir, "gamma.qbc", "Gamma Goods");
    CompanyFileDialog presenter(context);
    CompanyFileDialogWidget face(presenter, nullptr);
    corvalin::testing::ModalDriver driver;
    QString before;
    driver.When<CompanyFileDialogWidget>([&](CompanyFileDialogWidget* dialog) {
        // Read in the first step, before a file is chosen, and compared after AddCompany has
        // returned.
        before = dialog->findChild<QLabel*>("openCompany")->text();
        dialog->findChild<QPushButton*>("openCompanyFile")->click();
    });
    driver.When<QFileDialog>(
        [&](QFileDialog* files) { corvalin::testing::ModalDriver::ChooseFile(files, path); });
    driver.When<CompanyFileDialogWidget>([&](CompanyFileDialogWidget* dialog) {
        // The same label on the second visit shows that the dialog refreshed itself once the file
        // had been opened.
        EXPECT_EQ(dialog->findChild<QLabel*>("openCompany")->text().toStdString(),
                  "Open company file: " + path);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    auto entry = face.AddCompany();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(before.toStdString(), "No company file is open.");
    ASSERT_NE(entry, nullptr) << ::testing::PrintToString(Texts());
    EXPECT_EQ(entry->CompanyPath, path);
    EXPECT_EQ(entry->CompanyName, "Gamma Goods");
}

TEST_F(EditorsWidgetsTest, TheShellReachesTheEditorsAndThePaneThroughTheRegistry) {
    EditorRegistry registry;
    RegisterDatabaseEditors(registry);
    EXPECT_TRUE(registry.HasEditor(EditorItem::Database, EditorVerb::New));
    EXPECT_TRUE(registry.HasEditor(EditorItem::CompanyFile, EditorVerb::New));
    ASSERT_TRUE(registry.HasPane(ekDatabase));

    EditorContext program;
    program.config = config;
    program.prompter = prompter;
    auto engine = std::make_shared<mirror::RkDatabase>();
    auto master = updater::DatabaseMaster::Create();
    // The lambdas hold the shared pointers by value, so the engine and the updater live at least
    // as long as the context that hands them out.
    program.mirrorEngine = [engine] { return engine; };
    program.updater = [master] { return master; };
    // Declared after the engine and the updater, the window is destroyed before them and, as a Qt
    // parent, takes the pane's widget with it.
    QWidget window;
    program.parent = &window;
    // Pane returns a pointer to a factory, hence the dereference before the call with the context.
    // The earlier HasPane assertion guards it.
    ItemPane* pane = (*registry.Pane(ekDatabase))(program);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->Widget()->parentWidget(), &window);
    // An unknown name must not fail; the grids are there even when there is no database to fill
    // them.
    pane->ShowItem("Unknown");
    EXPECT_FALSE(pane->Widget()->findChildren<QTableWidget*>().isEmpty());
}

}  // namespace
}  // namespace corvalin::config_app
