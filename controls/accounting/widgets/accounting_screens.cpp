// Renders the faces of the accounting controls to PNG files, on a generated company.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <string>

#include "controls/accounting/pl_globals.h"
#include "controls/accounting/widgets/memorize_report_dialog.h"
#include "controls/accounting/widgets/report_select_widget.h"
#include "controls/input/widgets/screens_support.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/company/company_generator.h"

using namespace corvalin;
using namespace corvalin::controls;

namespace {

void ChooseReport(plReportSelectWidget& picker,
                  std::shared_ptr<const accounting::QBReportType> type) {
    if (!type) return;
    const auto& groups = picker.Presenter().ReportGroups();
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].Code != type->GroupCode()) continue;
        picker.ChooseGroup(static_cast<int>(g));
        const auto found =
            picker.ReportList()->findItems(QString::fromStdString(type->Name()), Qt::MatchExactly);
        if (!found.isEmpty()) found.front()->setSelected(true);
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = ScreensFolder(argc, argv);
    if (folder.isEmpty()) return 2;
    bool ok = true;

    QTemporaryDir scratch;
    const std::string companyPath = (std::filesystem::path(scratch.path().toStdString()) /
                                     "company.qbc")
                                        .string();
    company::GeneratorOptions options;
    options.size = 150;
    options.seed = 3;
    company::GenerateCompany(companyPath, options);
    std::filesystem::create_directories(
        std::filesystem::path(Globals().gLibraryRoot->CommonDataFolder()) / "Dravenhollow");
    Globals().gConn->Open("", "Corvalin", 2, companyPath);

    {
        plReportSelectWidget picker;
        picker.setWindowTitle("Report picker");
        picker.resize(820, 560);
        picker.Init();
        ChooseReport(picker, accounting::ReportTypes().FindTag("ProfitAndLossStandard"));
        ok &= SaveScreen(picker, folder, "report-picker");
        const char* names[] = {"", "accounts", "names", "items", "classes", "transactions",
                               "rows-and-columns"};
        for (int tab = 1; tab < 7; ++tab) {
            picker.Tabs()->setCurrentIndex(tab);
            ok &= SaveScreen(picker, folder, QString("report-picker-%1").arg(names[tab]));
        }
        picker.Tabs()->setCurrentIndex(0);

        // A memorized report, then the memorized group.
        picker.SetNameAsker([](const std::string&) { return std::string("Monthly P&L"); });
        picker.ClickMemorize();
        const auto found = picker.ReportList()->findItems("Monthly P&L", Qt::MatchExactly);
        if (!found.isEmpty()) found.front()->setSelected(true);
        ok &= SaveScreen(picker, folder, "report-picker-memorized");

        for (const auto& type : accounting::ReportTypes())
            if (type->ReportFamily() == accounting::qbFamilyBudget) {
                ChooseReport(picker, type);
                break;
            }
        ok &= SaveScreen(picker, folder, "report-picker-budget");
    }
    {
        MemorizeReportDialog dialog;
        dialog.NameBox()->setText("Profit And Loss Standard");
        ok &= SaveScreen(dialog, folder, "memorize-report");
    }
    Globals().gConn->Close();
    return ok ? 0 : 1;
}
