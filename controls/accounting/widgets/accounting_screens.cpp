// Renders the faces of the accounting controls to PNG files, on a generated company.
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>
#include <string>

#include "controls/accounting/form_templates.h"
#include "controls/accounting/list_combo_model.h"
#include "controls/accounting/notes.h"
#include "controls/accounting/pl_globals.h"
#include "controls/accounting/widgets/connection_widget.h"
#include "controls/accounting/widgets/list_pickers.h"
#include "controls/accounting/widgets/memorize_report_dialog.h"
#include "controls/accounting/widgets/notes_dialog.h"
#include "controls/accounting/widgets/report_select_widget.h"
#include "controls/accounting/widgets/template_dialogs.h"
#include "controls/input/property_bag.h"
#include "controls/input/widgets/screens_support.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/company/testing/company_generator.h"

using namespace corvalin;
using namespace corvalin::controls;

namespace {

// Finds the group by the type's code, then the report by its name within that group. The group is
// chosen first because the name is looked up in the picker's current report list.
void ChooseReport(plReportSelectWidget& picker,
                  std::shared_ptr<const accounting::QBReportType> type) {
    // A null type leaves the picker as it was.
    if (!type) return;
    const auto& groups = picker.Presenter().ReportGroups();
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].Code != type->GroupCode()) continue;
        picker.ChooseGroup(static_cast<int>(g));
        const auto found =
            picker.ReportList()->findItems(QString::fromStdString(type->Name()), Qt::MatchExactly);
        // When the list has no entry of exactly this name, the group stays chosen and no report is
        // selected here.
        if (!found.isEmpty()) found.front()->setSelected(true);
        return;
    }
}

}  // namespace

// The setup order matters: the company is generated, the stored reports are cleared and the
// connection is opened before any control loads its data. Each block then builds one face, saves
// its pictures and destroys it before the next begins.
int main(int argc, char** argv) {
    ScreensProgram program(argc, argv);
    if (!program.Started()) return 2;

    // The folder and the company file in it are deleted when this goes out of scope at the end of
    // main, after the connection has been closed.
    QTemporaryDir scratch;
    const std::string companyPath =
        (std::filesystem::path(scratch.path().toStdString()) / "company.qbc").string();
    company::GeneratorOptions options;
    // Size and seed are constants, so each run asks the generator for the same company.
    options.size = 150;
    options.seed = 3;
    company::GenerateCompany(companyPath, options);
    // The data folder is the program's own and outlives a run: start from no memorized
    // reports, and let no message box wait for a click.
    const auto dataFolder =
        std::filesystem::path(Globals().gLibraryRoot->CommonDataFolder()) / "Dravenhollow";
    // Neither call minds the usual cases: an existing folder is kept, and removing a file that is
    // not there is no error.
    std::filesystem::create_directories(dataFolder);
    std::filesystem::remove(dataFolder / "MemorizedReports.xml");
    // Set before any control is made; controls that accept a prompter of their own are given the
    // quiet one below.
    SetDefaultPrompter(std::make_shared<ConsolePrompter>());
    auto quiet = std::make_shared<ConsolePrompter>();
    // The pickers and the notes read through this shared connection, so it has to be open before
    // the first block.
    Globals().gConn->Open("", "Corvalin", 2, companyPath);

    {
        plReportSelectWidget picker;
        picker.setWindowTitle("Report picker");
        picker.resize(820, 560);
        picker.SetPrompter(quiet);
        picker.Init();
        ChooseReport(picker, accounting::ReportTypes().FindTag("ProfitAndLossStandard"));
        program.Save(picker, "report-picker");
        // Indexed by tab number. Entry 0 is blank because the first tab was already saved as
        // "report-picker", and the loop starts at 1.
        const char* names[] = {"",        "accounts",     "names",           "items",
                               "classes", "transactions", "rows-and-columns"};
        for (int tab = 1; tab < 7; ++tab) {
            picker.Tabs()->setCurrentIndex(tab);
            program.Save(picker, QString("report-picker-%1").arg(names[tab]));
        }
        // The remaining pictures of this picker are taken on its first tab again.
        picker.Tabs()->setCurrentIndex(0);

        // A memorized report, then the memorized group.
        picker.SetNameAsker([](const std::string&) { return std::string("Monthly P&L"); });
        // The name asker has to be in place before this click, as it supplies the report name
        // without anyone typing.
        picker.ClickMemorize();
        // The new report is looked up by the name the asker gave; if it is not listed, the picture
        // is still saved, without that selection.
        const auto found = picker.ReportList()->findItems("Monthly P&L", Qt::MatchExactly);
        if (!found.isEmpty()) found.front()->setSelected(true);
        program.Save(picker, "report-picker-memorized");

        // Stops at the first type of the budget family. With none in the catalogue, the picture
        // shows the picker as the previous step left it.
        for (const auto& type : accounting::ReportTypes())
            if (type->ReportFamily() == accounting::qbFamilyBudget) {
                ChooseReport(picker, type);
                break;
            }
        program.Save(picker, "report-picker-budget");
    }
    {
        MemorizeReportDialog dialog;
        dialog.NameBox()->setText("Profit And Loss Standard");
        program.Save(dialog, "memorize-report");
    }
    {
        QWidget form;
        form.setWindowTitle("Account picker");
        auto* layout = new QFormLayout(&form);
        auto* account = new plAccountComboWidget(&form);
        account->SetPrompter(quiet);
        account->LoadAccounts();
        // An empty account list gives an empty name instead of reading a first row that does not
        // exist.
        account->SetFullName(account->Model().Rows().empty() ? std::string()
                                                             : account->Model().Rows()[0][0]);
        layout->addRow("Account", account);
        auto* bank = new plAccountComboWidget(&form);
        bank->SetPrompter(quiet);
        bank->LoadAccounts();
        // The filter narrows this picker only; the one above keeps its full list.
        bank->SetListFilter(plAccountBank);
        layout->addRow("Bank account", bank);
        form.resize(420, 110);
        program.Save(form, "account-picker");
        account->Combo()->showPopup();
        // The open list is a top-level window of its own, so it is reached through the view's
        // window and saved apart from the form.
        program.Save(*account->Combo()->view()->window(), "account-picker-list");
        account->Combo()->hidePopup();
    }
    {
        QWidget form;
        form.setWindowTitle("List picker");
        auto* layout = new QFormLayout(&form);
        auto* customer = new plListComboWidget(&form);
        customer->SetPrompter(quiet);
        // Model settings are made before Init in both list pickers.
        customer->Model().AllowAdd = true;
        customer->Init();
        // Row 3 is the fourth row, hence the test for more than three; a shorter list leaves the
        // box without a chosen customer.
        if (customer->Model().Rows().size() > 3) customer->SetText(customer->Model().Rows()[3][0]);
        layout->addRow("Customer:Job", customer);
        auto* item = new plListComboWidget(&form);
        item->SetPrompter(quiet);
        item->Model().ListId = 4;
        item->Init();
        layout->addRow("Item", item);
        form.resize(420, 110);
        program.Save(form, "list-picker");
        customer->Combo()->showPopup();
        program.Save(*customer->Combo()->view()->window(), "list-picker-list");
        customer->Combo()->hidePopup();
    }
    {
        // The pickers' heights, fixed by their appearance style (2, 1, any other).
        QWidget form;
        form.setWindowTitle("Picker heights");
        auto* layout = new QFormLayout(&form);
        // Each turn adds one list picker and one account picker with the same appearance to the
        // form, so their heights can be compared in one picture.
        for (const int16_t appearance : {2, 1, 0}) {
            PropertyBag bag;
            bag.WriteProperty("Appearance", appearance, int16_t(1));
            auto* list = new plListComboWidget(&form);
            list->SetPrompter(quiet);
            // The style is read from the bag before the rows are loaded. The list picker takes the
            // bag through the widget, the account picker through its model.
            list->ReadProperties(bag);
            list->Init();
            if (list->Model().Rows().size() > 1) list->SetText(list->Model().Rows()[1][0]);
            layout->addRow(QString("List, appearance %1").arg(appearance), list);
            auto* account = new plAccountComboWidget(&form);
            account->SetPrompter(quiet);
            account->Model().ReadProperties(bag);
            account->LoadAccounts();
            if (!account->Model().Rows().empty())
                account->SetFullName(account->Model().Rows()[0][0]);
            layout->addRow(QString("Account, appearance %1").arg(appearance), account);
        }
        form.resize(460, 190);
        program.Save(form, "picker-heights");
    }
    {
        // Without customers there is no record to show, and the notes picture is left out.
        const auto customers = FetchListEntriesOf(*Globals().gConn, "Customer");
        if (!customers.empty()) {
            auto record =
                FetchNotesRecord(*Globals().gConn, "Customer", customers.front().fullName);
            // Fills in a sample note only when the first customer has none, and only in the record
            // held here, so the dialog has text to show.
            if (record->notes.empty()) record->notes = "Prefers delivery on Tuesdays.";
            NotesPresenter presenter(quiet);
            // A fixed date is passed instead of today's, so the run's day does not enter through
            // this argument.
            presenter.Open(record, 13.0f, com::OleDate::FromCivil(2026, 12, 14));
            // The dialog works on the presenter, which is declared first and therefore destroyed
            // after it.
            NotesDialog dialog(presenter);
            program.Save(dialog, "notes");
        }
    }
    {
        CustomizeInvoiceDialog dialog(*Globals().gFormTemplates.Item("Intuit Product Invoice"));
        program.Save(dialog, "customize-invoice");
    }
    {
        // "Customer" is the leading word; the other two must name descriptors, or the constructor
        // raises an error. They start as the chosen fields, in this order.
        FieldChooser chooser("Customer CustName CustPhone", Globals().gPropertyDescriptors);
        SelectFieldsDialog dialog(chooser);
        program.Save(dialog, "select-fields");
    }
    {
        // 12 on hand less 15 on other orders shows -3 as available.
        QtyWarningDialog dialog(MakeQtyWarning("Oak Bookcase", 12, 15));
        program.Save(dialog, "quantity-warning");
    }
    {
        QWidget form;
        form.setWindowTitle("Connection control");
        auto* layout = new QFormLayout(&form);
        // The form becomes the control's parent and deletes it at the end of the block.
        layout->addRow("Company file", new plConnectionWidget(&form));
        program.Save(form, "connection-control");
    }
    // The controls are gone by now, and the company file's folder is deleted only after this.
    Globals().gConn->Close();
    return program.ExitCode();
}
