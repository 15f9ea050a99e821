// Renders the database editors to PNG files: each page of the "Add Database" wizard, the
// database pane (status, errors, and a database that cannot be shown), the error viewer and
// the company file dialog. Run as `database_editors_screens OUTPUT_DIR`.
#include <QTabWidget>

#include <filesystem>
#include <random>

#include "config_app/database_editors/widgets/company_file_dialog_widget.h"
#include "config_app/database_editors/widgets/database_pane_widget.h"
#include "config_app/database_editors/widgets/database_wizard_dialog.h"
#include "config_app/database_editors/widgets/error_viewer_dialog.h"
#include "controls/input/prompter.h"
#include "controls/input/widgets/screens_support.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_databases.h"
#include "engine/config/cv_tasks.h"
#include "mirror/engine/mirror_enums.h"
#include "mirror/engine/rk_database.h"
#include "platform/company/testing/company_generator.h"
#include "platform/db/connection.h"
#include "updater/common/writer_registry.h"

using namespace corvalin;
using namespace corvalin::config_app;

namespace {

// A desktop mirror with a few loads, pending rows and update errors.
void SeedMirror(const std::string& path) {
    auto c = std::make_shared<db::Connection>();
    c->Open(mirror::RkDatabase::AccessConnectionString(path));
    c->Execute("INSERT INTO invoice (TxnID, Status) VALUES ('T-1', 'ADD')");
    c->Execute("INSERT INTO customer (ListID, Status) VALUES ('C-1', 'UPDATE')");
    const char* loaded[] = {"account", "customer", "invoice", "item", "vendor"};
    // Counts up as the rows go in, so each load is one minute later than the one before: account
    // at 17:00:05, customer at 17:01:05, and so on to vendor at 17:04:05.
    int minute = 0;
    for (const char* table : loaded) {
        c->Execute("INSERT INTO history (TableName, ModifiedDate, QBWFile) VALUES (?, ?, ?)",
                   {com::Variant(table),
                    com::Variant(com::OleDate::FromCivil(2024, 12, 31, 17, minute++, 5)),
                    com::Variant("/data/acme.qbc")});
    }
    const char* descs[] = {"Invalid reference to Customer: \"Smith, J\"",
                           "The provided edit sequence is out-of-date.",
                           "Transaction amount must be positive."};
    // One index drives number, text, time and key together: i = 0 gives error 3140 at 9:30:00 for
    // T-1, and i = 2 gives error 3142 at 9:30:02 for T-3. Only T-1 matches an invoice row inserted
    // above; the other two keys stand in the error table alone.
    for (int i = 0; i < 3; ++i) {
        c->Execute(
            "INSERT INTO error_table (Error_Table, Error_Field, Error_Num, Error_Desc, TIME_DATE, "
            "IDKEY) VALUES (?, ?, ?, ?, ?, ?)",
            {com::Variant("invoice"), com::Variant("CustomerRef"), com::Variant(3140 + i),
             com::Variant(descs[i]), com::Variant(com::OleDate::FromCivil(2025, 1, 6, 9, 30, i)),
             com::Variant("T-" + std::to_string(i + 1))});
    }
}

}  // namespace

// The presenters are driven directly instead of through simulated clicks, so the steps must keep
// the order a user would follow. Each picture shows whatever state its widget has at the moment of
// Save.
int main(int argc, char** argv) {
    controls::ScreensProgram program(argc, argv);
    if (!program.Started()) return 2;
    // The suffix is a random number below 1000000000, so two runs at the same time are very
    // unlikely to share a scratch directory.
    std::mt19937_64 random(std::random_device{}());
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("cv-screens-" + std::to_string(random() % 1000000000));
    // This overload throws when the directory cannot be made, which ends the run before any
    // picture is taken.
    std::filesystem::create_directories(scratch);

    updater::RegisterUpdaterClasses();
    auto config = std::make_shared<engine::CVConfig>();
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    // The wizards, panes and company dialog below share this context and its config. That is how a
    // database added to the config further down can be found by the pane under its name.
    DatabaseEditorsContext context = MakeStandaloneContext(config, prompter);

    // The wizard, page by page, as a user fills it in.
    DatabaseWizard wizard(context);
    // The dialog's constructor begins a wizard that has no database yet, and the explicit Begin
    // then starts it afresh. Setters and Next are called on the presenter and so bypass the
    // dialog's own Step, which is why a Refresh comes before each Save.
    DatabaseWizardDialog wizardDialog(wizard, nullptr);
    wizard.Begin();
    wizardDialog.Refresh();
    program.Save(wizardDialog, "database-wizard-0-type");
    // The number in a picture's name is the page's index. The SQL Server run supplies pages 0, 1
    // and 3, and the Access run below supplies 2 and 4.
    wizard.SetKindOption(kOptSqlServer);
    wizard.Next();
    wizardDialog.Refresh();
    program.Save(wizardDialog, "database-wizard-1-action");
    wizard.SetActionOption(kOptAddExisting);
    wizard.Next();
    wizard.SetServer("sql01.example.lan");
    wizard.SetDatabase("Mirror");
    wizard.SetUser("corvalin");
    wizard.SetPassword("not-shown");
    wizardDialog.Refresh();
    program.Save(wizardDialog, "database-wizard-3-server");
    // This stays on the connection page: the Refresh below hides the separate fields and shows the
    // connection string box, so both pictures carry the number 3.
    wizard.SetUseConnectionString(true);
    wizard.SetConnectionStringText(
        "Provider=sqloledb;Data Source=sql01;Initial Catalog=Mirror;"
        "Integrated Security=SSPI");
    wizardDialog.Refresh();
    program.Save(wizardDialog, "database-wizard-3-connection-string");

    // A second wizard on which no kind or action is set, so the choices it holds after Begin take
    // it to the Access file page in two steps.
    DatabaseWizard accessWizard(context);
    DatabaseWizardDialog accessDialog(accessWizard, nullptr);
    accessWizard.Begin();
    accessWizard.Next();
    accessWizard.Next();
    accessWizard.SetMdbPath("/home/user/Documents/acme-mirror.mdb");
    accessDialog.Refresh();
    program.Save(accessDialog, "database-wizard-2-access-file");
    accessWizard.Next();
    accessWizard.SetName("Acme Mirror");
    accessDialog.Refresh();
    program.Save(accessDialog, "database-wizard-4-name");

    // The pane over a mirror made the way the wizard makes one.
    const std::string mirrorPath = (scratch / "acme-mirror.mdb").string();
    // The order matters: the engine connects first, then creates the file with its tables, and
    // only then can SeedMirror open that path and insert rows.
    context.mirrorEngine().Connect(kApplicationName, "");
    context.mirrorEngine().CreateDataBase2(mirrorPath, "", mirror::Access2000, false);
    SeedMirror(mirrorPath);
    auto db = config->Databases()->Add("Acme Mirror");
    db->SetDBTypeNumber(engine::cvDBTypeAccess);
    db->SetDBName(mirrorPath);
    // The task is tied to the database by name only, so this string must equal the one given to
    // Add above and to SetDB below.
    auto task = std::make_shared<engine::CVTask>();
    task->Name = "Nightly load";
    task->DatabaseName = "Acme Mirror";
    config->Tasks()->AddExisting(task);

    DatabasePane pane(context);
    std::shared_ptr<db::Recordset> shownRecords;
    // Keeps the recordset instead of opening a viewer, since a modal dialog would wait here for
    // someone to close it. It must be set before OpenErrorRow below.
    pane.showErrorViewer = [&](std::shared_ptr<db::Recordset> r) { shownRecords = r; };
    DatabasePaneWidget paneWidget(pane);
    paneWidget.resize(760, 560);
    paneWidget.SetDB("Acme Mirror");
    program.Save(paneWidget, "database-pane-status");
    // Changing the tab fires the widget's own currentChanged handler, which tells the presenter
    // and refreshes, so no Refresh is needed before Save.
    paneWidget.Tabs()->setCurrentIndex(1);
    program.Save(paneWidget, "database-pane-errors");

    // Rows count from 1 here, as in the widget's click handlers, so 2 means the second error. If
    // no recordset was handed over, the error picture is left out.
    pane.OpenErrorRow(2);
    if (shownRecords) {
        ErrorViewer viewer(context, shownRecords);
        ErrorViewerDialog viewerDialog(viewer, nullptr);
        program.Save(viewerDialog, "error-details");
    }

    // A fresh pane given a name that was not added to the config, which brings up the overlay
    // instead of the details.
    DatabasePane otherPane(context);
    DatabasePaneWidget otherWidget(otherPane);
    otherWidget.resize(760, 560);
    otherWidget.SetDB("Not configured");
    program.Save(otherWidget, "database-pane-non-corvalin");

    CompanyFileDialog company(context);
    CompanyFileDialogWidget companyWidget(company, nullptr);
    program.Save(companyWidget, "add-company-file");
    // After "Open Company File..." chose a sample company.
    {
        const std::string companyPath = (scratch / "acme.qbc").string();
        company::GeneratorOptions options;
        options.size = 40;
        options.companyName = "Acme Supplies";
        company::GenerateCompany(companyPath, options);
        // Answers the file request at once with a fixed path, whatever the request asks for, so no
        // real file dialog opens.
        struct Chosen : FileChooser {
            std::string path;
            std::optional<std::string> ChooseFile(const FileDialogRequest&) override {
                return path;
            }
        } chosen;
        chosen.path = companyPath;
        company.OpenCompanyFile(chosen);
        // A second widget over the same presenter, built after the file was opened, so its
        // constructor already meets the opened company.
        CompanyFileDialogWidget openWidget(company, nullptr);
        program.Save(openWidget, "add-company-file-opened");
    }

    // With an error code passed in, a failed clean-up neither throws nor changes the exit code,
    // which comes from the program object alone.
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return program.ExitCode();
}
