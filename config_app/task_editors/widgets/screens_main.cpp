// Renders the task editors to PNG files: each page of the new-task wizard, the task editor
// (a table task and a report task), the filters dialog and the report dialog.
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <filesystem>

#include "config_app/task_editors/widgets/new_task_wizard_dialog.h"
#include "config_app/task_editors/widgets/report_dialog_window.h"
#include "config_app/task_editors/widgets/task_editor_dialog.h"
#include "config_app/task_editors/widgets/task_filters_dialog.h"
#include "config_app/task_editors/widgets/task_sections_view.h"
#include "controls/input/widgets/screens_support.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"

using namespace corvalin;
using namespace corvalin::config_app;

namespace {

// The tag has to be one the catalogue knows, since the result of FindTag() is used directly. Only
// the report type is set.
std::shared_ptr<accounting::QBReport> SampleReport() {
    auto report = std::make_shared<accounting::QBReport>();
    report->SetReportType(accounting::ReportTypes().FindTag("ProfitAndLossStandard")->ReportType());
    return report;
}

}  // namespace

// Builds a configuration in memory, then puts the windows into chosen states and saves a picture
// of each state. The windows live in their own blocks, so they are destroyed before the
// configuration they refer to. Returns 2 when the program could not start, otherwise the code
// gathered by ScreensProgram.
int main(int argc, char** argv) {
    controls::ScreensProgram program(argc, argv);
    if (!program.Started()) return 2;

    engine::CVConfig config;
    auto company = config.QBFiles()->Add("/srv/company/Sample Company.qbw");
    company->CompanyName = "Sample Company";
    company->CompanyType = "Desktop";
    // Both tasks further down refer to this database by the same name in DatabaseName.
    auto database = config.Databases()->Add("Mirror");
    database->SetDBTypeNumber(engine::cvDBTypeAccess);
    database->SetDBName(
        (std::filesystem::path(program.Folder().toStdString()) / "mirror.db").string());

    // Messages are answered without a window: the sample database has no mirror tables.
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    // The wizard, the editor, the filters dialog and the report dialog are all handed this one
    // prompter, so they share the eight answers.
    for (int i = 0; i < 8; ++i) prompter->answers.push_back(controls::MessageResult::Yes);
    SectionServices services;
    services.prompter = prompter;
    // Returns the sample report whatever the arguments, so choosing a report opens no window.
    services.selectReport = [](const std::string&, const std::string&, const std::string&) {
        return SampleReport();
    };
    const std::vector<std::string> tables = SelectableTableNames();

    {
        NewTaskWizardDialog wizard(config, tables, services);
        // The same opening steps as AddTask(), but without exec(), so control comes straight back
        // for the picture.
        wizard.Presenter().Begin();
        wizard.restart();
        wizard.Refresh();
        program.Save(wizard, "new-task-wizard-1-targets");
        // next() goes through validateCurrentPage(), so the page turns only if the presenter
        // agrees.
        wizard.next();
        wizard.Presenter().Sections().ChooseAllTables(false);
        // The highest index, 7, calls for a list of at least eight tables.
        for (int i : {0, 3, 7}) wizard.Presenter().Sections().SetTableSelected(i, true);
        // The choices above were made on the presenter, not in the widgets, so the view has to be
        // refreshed before the picture is taken.
        wizard.Refresh();
        program.Save(wizard, "new-task-wizard-2-operation");
        wizard.Presenter().Sections().SelectOperation(4);
        wizard.Presenter().Sections().ReportTable = "profitandloss";
        wizard.Presenter().Sections().ChooseReport();
        // Also needed before next(), which commits the view's contents to the sections first.
        wizard.Refresh();
        program.Save(wizard, "new-task-wizard-2-report");
        wizard.next();
        wizard.Presenter().Sections().ChooseSchedule(true);
        wizard.Refresh();
        program.Save(wizard, "new-task-wizard-3-scheduling");
        wizard.next();
        // setText() does not emit textEdited, so the presenter does not have this name yet. A
        // Refresh() here would put the presenter's own name back in the box.
        wizard.NameBox()->setText("Nightly report");
        program.Save(wizard, "new-task-wizard-4-name");
    }

    auto task = config.Tasks()->Add("Nightly");
    task->QBFile = company->CompanyPath;
    task->DatabaseName = "Mirror";
    task->Operation = engine::cvOperPopulate;
    task->SetTables({"Customer", "Invoice", "Vendor"});
    task->RepeatUnits = engine::cvRptDaily;
    task->RepeatInterval = 1;
    // 30 December 1899 is day zero of OLE dates, so this is a time of day alone: 2:30 is 2.5 / 24,
    // about 0.104.
    task->StartTime = com::OleDate::FromCivil(1899, 12, 30, 2, 30, 0);
    task->DateMacro = 6;
    task->ChunkByDate = true;
    task->DaysInChunk = 30;
    // Despite the variable's name this is a task, set to the report operation; the report itself
    // is carried as XML.
    auto report = config.Tasks()->Add("Profit and loss");
    report->QBFile = company->CompanyPath;
    report->DatabaseName = "Mirror";
    report->Operation = engine::cvOperReport;
    report->ReportTable = "profitandloss";
    report->ReportXML = SampleReport()->XML();
    report->ReportChunkDays = 30;
    report->MenuCaption = "Refresh P&L";

    {
        // The manager state is fixed at 0, so no running manager is needed, and the status file
        // path lies in the output folder.
        TaskEditorDialog editor(
            config, tables, services, [] { return 0; },
            std::make_shared<engine::CVTaskStatuses>(
                std::filesystem::path(program.Folder().toStdString()) / "CVStatus.xml"));
        editor.Load("Nightly");
        program.Save(editor, "task-editor");
        // The same editor is used again; Load() ends in Refresh(), which brings the widgets over
        // to the second task.
        editor.Load("Profit and loss");
        program.Save(editor, "task-editor-report");
    }
    {
        // With a fixed date, whatever the dialog derives from it stays the same from one run to
        // the next.
        TaskFiltersDialog filters(prompter, com::OleDate::FromCivil(2025, 3, 5));
        filters.Load(task);
        program.Save(filters, "task-filters");
    }
    {
        ReportDialogWindow dialog(prompter);
        // Has to be set before the window is shown, or showEvent() would schedule a connection to
        // the company file.
        dialog.ConnectOnShow = false;
        dialog.Begin(std::string(), report->ReportXML);
        program.Save(dialog, "report-parameters");
        dialog.End();
    }
    return program.ExitCode();
}
