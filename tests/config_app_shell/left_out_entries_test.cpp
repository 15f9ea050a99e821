// A settings file holding entries the settings leave out (a name given twice, references to
// no character of either base, U+FFFE) in every section, after a document type declaration
// whose comments, processing instruction and quoted literal hold lone quotes and "]>", opened
// in the real main window with every editor registered, offscreen: each settings window,
// ended with Cancel, with its close button or with its Save, then a save, keeps every
// left-out entry as the file held it, where it stood, and the next load reads the same
// entries.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <pugixml.hpp>

#include "config_app/common/editor_registry.h"
#include "config_app/database_editors/widgets/company_file_dialog_widget.h"
#include "config_app/database_editors/widgets/database_wizard_dialog.h"
#include "config_app/database_editors/widgets/register_database_editors.h"
#include "config_app/extension_editors/widgets/extension_registry_window.h"
#include "config_app/extension_editors/widgets/extension_task_window.h"
#include "config_app/extension_editors/widgets/mail_settings_window.h"
#include "config_app/extension_editors/widgets/options_window.h"
#include "config_app/extension_editors/widgets/register_extension_editors.h"
#include "config_app/extension_editors/widgets/task_type_chooser_window.h"
#include "config_app/shell/main_presenter.h"
#include "config_app/shell/widgets/main_window.h"
#include "config_app/task_editors/widgets/new_task_wizard_dialog.h"
#include "config_app/task_editors/widgets/task_editor_dialog.h"
#include "config_app/task_editors/widgets/task_editors_registration.h"
#include "config_app/task_editors/widgets/task_filters_dialog.h"
#include "controls/input/prompter.h"
#include "controls/input/widgets/qt_prompter.h"
#include "engine/config/cv_config.h"
#include "platform/xml/encoding.h"
#include "tests/config_app_shell/shell_test_env.h"
#include "tests/support/modal_driver.h"
#include "tests/support/qt_environment.h"

const auto* const gQt = ::testing::AddGlobalTestEnvironment(
    new corvalin::testing::QtEnvironment("config_app_settings_windows_tests"));

namespace corvalin::config_app {
namespace {

using corvalin::testing::ModalDriver;

std::string Print(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// Entries the settings leave out, after the first entry of `section`: a copy of it (a name
// given twice) and copies whose names end in a reference to no character or to U+FFFE.
std::string LeftOutEntries(const pugi::xml_node& section) {
    const pugi::xml_node first = section.first_child();
    pugi::xml_document copy;
    pugi::xml_node entry = copy.append_copy(first);
    std::string twice = Print(entry);
    std::string named;
    if (pugi::xml_attribute name = entry.first_attribute()) {
        named = name.value();
        name.set_value("NAME-HERE");
    } else {
        named = entry.child("CompanyPath").text().get();
        entry.child("CompanyPath").text().set("NAME-HERE");
    }
    std::string entries = twice + "\r\n";
    for (const char* reference : {"&#x1000000;", "&#4294967361;", "&#0;", "&#xFFFE;"}) {
        std::string far = Print(entry);
        far.replace(far.find("NAME-HERE"), 9, named + reference);
        entries += far + "\r\n";
    }
    return entries;
}

QPushButton* Button(QWidget& window, const QString& text) {
    for (auto* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

void Cancel(QDialog* dialog) {
    dialog->reject();
}
void Close(QDialog* dialog) {
    dialog->close();
}
void Save(QDialog* dialog) {
    QPushButton* save = Button(*dialog, "Save");
    if (!save) save = Button(*dialog, "&Save");
    ASSERT_TRUE(save) << dialog->metaObject()->className();
    save->click();
}
constexpr size_t kLeftOut = 4 * 5;

TEST(SettingsWindows, CancelCloseOrSaveInEveryWindowKeepsTheEntriesLeftOutOfTheFile) {
    testing::ShellEnv env;
    env.WriteFixture();
    const std::filesystem::path file = env.DataFolder() / "CVConfig.xml";
    std::string text = env.ConfigText();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    // Each section's entries go right after its first entry, as the file holds it.
    std::vector<std::string> kept;
    for (const char* section : {"QBFiles", "Databases", "Extensions", "Tasks"}) {
        const pugi::xml_node node = doc.document_element().child(section);
        ASSERT_TRUE(node.first_child()) << section;
        const std::string entries = LeftOutEntries(node);
        const std::string end = "</" + std::string(node.first_child().name()) + ">\r\n";
        const size_t at = text.find(end, text.find("<" + std::string(section) + ">"));
        ASSERT_NE(at, std::string::npos) << section;
        text.insert(at + end.size(), entries);
        kept.push_back(end + entries);
    }
    const size_t root = text.find("<CorvalinConfig");
    ASSERT_NE(root, std::string::npos);
    text.insert(root,
                "<!DOCTYPE CorvalinConfig [ <!-- it's mine --> <?note don't \"]>\"?>\r\n"
                "  <!ATTLIST Task Note CDATA \"]>'\"> ]>\r\n<!-- &#0; and &#x110000; -->\r\n");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }

    RegisterTaskEditors(Editors());
    RegisterDatabaseEditors(Editors());
    RegisterExtensionEditors(Editors());
    auto manager = std::make_shared<fixture::FakeTaskManager>();
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    MainPresenter presenter(manager, prompter);
    MainWindow window(presenter);
    window.show();
    ASSERT_TRUE(window.Start());
    ASSERT_EQ(prompter->messages.size(), 1u);  // the one naming every left-out entry
    ASSERT_EQ(presenter.Config()->LeftOutEntries().size(), kLeftOut);
    prompter->messages.clear();
    QTreeWidget* tree = window.Tree();
    const auto select = [&](const QString& folder, const QString& item = {}) {
        QTreeWidgetItem* root = tree->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i) {
            QTreeWidgetItem* node = root->child(i);
            if (node->text(0) != folder) continue;
            if (item.isEmpty()) return tree->setCurrentItem(node);
            for (int j = 0; j < node->childCount(); ++j)
                if (node->child(j)->text(0) == item) return tree->setCurrentItem(node->child(j));
        }
        FAIL() << folder.toStdString() << " " << item.toStdString();
    };

    // After each window, then a save: every entry where it stood, as written; the next load
    // reads the same items and leaves out the same entries.
    const auto entriesKept = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(prompter->messages.empty()) << prompter->messages.front().text;
        prompter->messages.clear();
        EXPECT_EQ(presenter.Config()->LeftOutEntries().size(), kLeftOut);
        ASSERT_EQ(presenter.Config()->Save(), 0);  // what the program does after an edit
        const std::string saved = env.ConfigText();
        EXPECT_TRUE(xml::IsValidUtf8(saved));
        for (const std::string& entries : kept)
            EXPECT_NE(saved.find(entries), std::string::npos) << entries << "\nin\n" << saved;
        engine::CVConfig again;
        ASSERT_EQ(again.Load(), 0) << again.LoadError();
        EXPECT_EQ(again.LeftOutEntries(), presenter.Config()->LeftOutEntries());
        EXPECT_EQ(again.Tasks()->Count(), 3);
        EXPECT_EQ(again.Databases()->Count(), 1);
        EXPECT_EQ(again.QBFiles()->Count(), 1);
        EXPECT_EQ(again.Extensions()->Count(), 1);
    };

    for (const auto& ending : {std::pair{"Cancel", &Cancel}, std::pair{"the close button", &Close},
                               std::pair{"Save", &Save}}) {
        const std::string ended = std::string(" ended with ") + ending.first;
        const auto end = ending.second;
        // A window that makes a new entry is left with Cancel where the others are saved.
        const auto endNew = end == &Save ? &Cancel : end;
        ModalDriver driver;

        // File > Options, and the windows it opens: Manage..., the mail settings.
        driver.When<OptionsWindow>([&](OptionsWindow* options) { end(options); });
        presenter.Options();
        ASSERT_TRUE(driver.Done());
        entriesKept("Options" + ended);

        driver.When<OptionsWindow>(
            [](OptionsWindow* options) { Button(*options, "Manage...")->click(); });
        driver.When<ExtensionRegistryWindow>([&](ExtensionRegistryWindow* registry) {
            if (end == &Save) {
                // The registry saves the selected extension and stays open until Ok.
                auto* list = registry->findChild<QListWidget*>();
                ASSERT_TRUE(list && list->count() > 0);
                Q_EMIT list->itemClicked(list->item(0));
                Button(*registry, "Save")->click();
                Button(*registry, "Ok")->click();
            } else if (end == &Cancel)
                Button(*registry, "Cancel")->click();
            else
                registry->close();
        });
        driver.When<OptionsWindow>([&](OptionsWindow* options) { end(options); });
        presenter.Options();
        ASSERT_TRUE(driver.Done());
        entriesKept("Manage..." + ended);

        driver.When<OptionsWindow>([](OptionsWindow* options) {
            for (auto* option : options->findChildren<QRadioButton*>())
                if (option->text() == "Mail Server") option->setChecked(true);
            Button(*options, "Configure...")->click();
        });
        // (The mail window's own Save is tried in the extension editors' widget tests.)
        driver.When<MailSettingsWindow>([&](MailSettingsWindow* mail) { endNew(mail); });
        driver.When<OptionsWindow>([&](OptionsWindow* options) { endNew(options); });
        presenter.Options();
        ASSERT_TRUE(driver.Done());
        entriesKept("the mail settings" + ended);

        // A new database, a new company file, a new task of either kind.
        select("Databases");
        driver.When<DatabaseWizardDialog>([&](DatabaseWizardDialog* wizard) { endNew(wizard); });
        window.Action(kCmdNew)->trigger();
        ASSERT_TRUE(driver.Done());
        entriesKept("the database wizard" + ended);

        select("Company Files");
        driver.When<CompanyFileDialogWidget>(
            [&](CompanyFileDialogWidget* dialog) { endNew(dialog); });
        window.Action(kCmdNew)->trigger();
        ASSERT_TRUE(driver.Done());
        entriesKept("the company file dialog" + ended);

        select("Tasks");
        driver.When<TaskTypeChooserWindow>(
            [&](TaskTypeChooserWindow* chooser) { endNew(chooser); });
        window.Action(kCmdNew)->trigger();
        ASSERT_TRUE(driver.Done());
        entriesKept("the task type chooser" + ended);

        for (const int row : {0, 1}) {
            driver.When<TaskTypeChooserWindow>([row](TaskTypeChooserWindow* chooser) {
                chooser->findChild<QListWidget*>()->setCurrentRow(row);
                Button(*chooser, "Next")->click();
            });
            if (row == 0)
                driver.When<NewTaskWizardDialog>(
                    [&](NewTaskWizardDialog* wizard) { endNew(wizard); });
            else
                driver.When<ExtensionTaskWindow>([&](ExtensionTaskWindow* task) { endNew(task); });
            window.Action(kCmdNew)->trigger();
            ASSERT_TRUE(driver.Done());
            entriesKept((row == 0 ? "the new task wizard" : "a new extension task") + ended);
        }

        // Editing a task (and its filters) and an extension task.
        select("Tasks", fixture::kPopulateTask);
        driver.When<TaskEditorDialog>([&](TaskEditorDialog* editor) { end(editor); });
        window.Action(kCmdEdit)->trigger();
        ASSERT_TRUE(driver.Done());
        entriesKept("the task editor" + ended);

        driver.When<TaskEditorDialog>(
            [](TaskEditorDialog* editor) { Button(*editor, "&Filters ...")->click(); });
        driver.When<TaskFiltersDialog>([&](TaskFiltersDialog* filters) { end(filters); });
        driver.When<TaskEditorDialog>([&](TaskEditorDialog* editor) { end(editor); });
        window.Action(kCmdEdit)->trigger();
        ASSERT_TRUE(driver.Done());
        entriesKept("the task filters" + ended);

        select("Tasks", fixture::kExtensionTask);
        driver.When<ExtensionTaskWindow>([&](ExtensionTaskWindow* task) { end(task); });
        window.Action(kCmdEdit)->trigger();
        ASSERT_TRUE(driver.Done());
        entriesKept("the extension task window" + ended);
    }
    EXPECT_TRUE(window.close());
}

// Many entries left out: the start's warning fits the screen, its OK button in view, with its
// details shown too; the details name every entry.
TEST(SettingsWindows, TheWarningOfManyLeftOutEntriesFitsTheScreen) {
    testing::ShellEnv env;
    env.WriteFixture();
    std::string text = env.ConfigText();
    std::string entries;
    for (int i = 1; i <= 60; ++i)
        entries += "<Task Name=\"A task named at length, number " + std::to_string(i) +
                   "&#x110000;\"/>\r\n";
    text.insert(text.find("</Tasks>"), entries);
    {
        std::ofstream out(env.DataFolder() / "CVConfig.xml", std::ios::binary | std::ios::trunc);
        out << text;
    }
    auto manager = std::make_shared<fixture::FakeTaskManager>();
    MainPresenter presenter(manager, std::make_shared<controls::QtPrompter>());
    MainWindow window(presenter);
    window.show();
    ModalDriver driver;
    bool seen = false;
    driver.When<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        const QRect screen = box->screen()->availableGeometry();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        const auto fits = [&](const char* when) {
            SCOPED_TRACE(when);
            QApplication::processEvents();
            EXPECT_LE(box->frameGeometry().height(), screen.height());
            ASSERT_TRUE(ok && ok->isVisible());
            EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())))
                << ok->mapToGlobal(QPoint(0, 0)).y() << " of " << screen.height();
        };
        fits("shown");
        const QString details = box->detailedText();
        for (int i = 1; i <= 60; ++i)
            EXPECT_TRUE(details.contains("number " + QString::number(i) + "&#x110000;")) << i;
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::ActionRole) button->click();
        fits("with its details");
        ok->click();
    });
    ASSERT_TRUE(window.Start());
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(seen);
    EXPECT_EQ(presenter.Config()->LeftOutEntries().size(), 60u);
    EXPECT_TRUE(window.close());
}

}  // namespace
}  // namespace corvalin::config_app
