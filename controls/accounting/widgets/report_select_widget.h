#pragma once
// The report picker (plReportSelect) as a Qt widget that a dialog embeds: the report group
// and report lists with the memorized reports, the date range, basis, detail level,
// calendar and budget settings, the filter tabs (accounts, names, items, classes,
// transactions) and the rows and columns, with the buttons Ok, Cancel, Clear Selections,
// Memorize and Delete. The rules live in ReportSelectPresenter; this face shows them and
// copies its controls into and out of ReportSelections.
//
// A host dialog uses it like this:
//
//   auto* picker = new plReportSelectWidget(dialog);
//   picker->Init();                              // once, when the dialog is made
//   if (!storedXml.empty()) report = picker->EditStoredReport(storedXml);
//   picker->SetGetReportOnOK(false);             // OK hands the definition back, no run
//   connect(picker, &plReportSelectWidget::haveReport, dialog, [&](auto report) {
//       xml = report->XML(); name = picker->MemorizedReportName(); dialog->accept(); });
//   connect(picker, &plReportSelectWidget::cancelled, dialog, &QDialog::reject);
//
// Messages go through the picker's Prompter (a QtPrompter unless SetPrompter gives another).
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "controls/accounting/report_select_presenter.h"
#include "platform/com/signal.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace corvalin::controls {

class PropertyBag;
class plDateWidget;
class plEnumComboWidget;

class plReportSelectWidget : public QWidget {
    Q_OBJECT
  public:
    explicit plReportSelectWidget(QWidget* parent = nullptr);
    ~plReportSelectWidget() override;

    // --- the control's interface ---
    // Builds the report catalogue, the memorized reports and the starting selections.
    void Init();
    // Loads an existing report for editing (the same object is edited and handed back);
    // the group and report lists are then fixed. `memorizedName` marks it memorized.
    void ModifyReport(std::shared_ptr<accounting::QBReport> report,
                      const std::string& memorizedName = "");
    // A report object made from stored report XML, loaded for editing with ModifyReport;
    // returned so the host can keep it.
    std::shared_ptr<accounting::QBReport> EditStoredReport(const std::string& xml);
    // The report object the picker builds (and hands back through haveReport).
    std::shared_ptr<accounting::QBReport> Report() { return presenter_.ReportObject(); }
    std::string MemorizedReportName() const { return presenter_.MemorizedReportName(); }
    // True (the default): OK runs the report before handing it back.
    bool GetReportOnOK() const { return getReportOnOK_; }
    void SetGetReportOnOK(bool value) { getReportOnOK_ = value; }
    void SetDefaultAllRows(bool value);
    // Kept for the host; the picker itself never reads it.
    bool NoValidate = false;
    // The persisted property "GetReportOnOK" (default True).
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    void SetPrompter(std::shared_ptr<Prompter> prompter);
    // The name asked for a memorized report (the "Memorize Report" dialog unless replaced).
    void SetNameAsker(std::function<std::string(const std::string&)> ask);
    ReportSelectPresenter& Presenter() { return presenter_; }

    // --- the user's actions, as the face's controls run them ---
    void ChooseGroup(int index);
    void TypeGroupText(const QString& typed);
    void ChooseReport(const QString& text);
    void ChooseDateMacro(int32_t value);
    void DateBoxLeft();
    void ShowTab(int tab);
    void ClickOk();
    void ClickCancel();
    void ClickClearSelections();
    void ClickMemorize();
    void ClickDelete();

    // --- the parts, for hosts and tests ---
    QComboBox* GroupCombo() const { return groupCombo_; }
    QListWidget* ReportList() const { return reportList_; }
    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* MemorizeButton() const { return memorizeButton_; }
    QPushButton* DeleteButton() const { return deleteButton_; }
    plEnumComboWidget* DateMacroCombo() const { return dateMacro_; }
    plDateWidget* FromDate() const { return fromDate_; }
    plDateWidget* ToDate() const { return toDate_; }
    QComboBox* BasisCombo() const { return basisCombo_; }
    QComboBox* CalendarCombo() const { return calendarCombo_; }
    QRadioButton* EndDateOption() const { return endDateOption_; }
    QCheckBox* InUseAccountsCheck() const { return inUseCheck_; }
    QGroupBox* BudgetFrame() const { return budgetFrame_; }
    QGroupBox* PostingStatusFrame() const { return postingFrame_; }
    QComboBox* FiscalYearCombo() const { return fiscalYear_; }
    // 0 criterion, 1 summarize columns by, 2 summarize rows by.
    plEnumComboWidget* BudgetCombo(int index) const { return budget_[index]; }

    // One filter tab: "All", "Filter by Type", "Filter by Name", their lists and the check
    // box that includes sub-entries (absent parts are null).
    struct FilterTab {
        QRadioButton* all = nullptr;
        QRadioButton* byType = nullptr;
        QRadioButton* byName = nullptr;
        QGroupBox* typeFrame = nullptr;
        QGroupBox* nameFrame = nullptr;
        QListWidget* typeList = nullptr;
        QTreeWidget* nameList = nullptr;
        QCheckBox* includeSubs = nullptr;
    };
    // 0 accounts, 1 names, 2 items, 3 classes, 4 transactions.
    const FilterTab& Filter(int index) const { return filters_[index]; }
    QRadioButton* ColumnsSelectedOption() const { return columnsSelected_; }
    QRadioButton* ColumnsDefaultOption() const { return columnsDefault_; }
    QListWidget* ColumnList() const { return columnList_; }
    QComboBox* RowsSummaryCombo() const { return rowsSummary_; }
    QComboBox* ColumnsSummaryCombo() const { return columnsSummary_; }

    // The selections the controls hold, and the controls set from selections.
    ReportSelections CollectSelections() const;
    void ShowSelections(const ReportSelections& selections);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  Q_SIGNALS:
    void haveReport(std::shared_ptr<accounting::QBReport> report);
    void cancelled();

  private:
    QWidget* BuildReportTab();
    QWidget* BuildFilterTab(int index, const QString& what, bool withType, bool withName,
                            bool twoColumns, const QString& subsText);
    QWidget* BuildRowsAndColumnsTab();
    void FillFilterLists();
    void ShowPresenterState();
    void ApplyLayout();
    void ResetSelections();
    void FilterOptionChosen(int index);
    void IncludeSubsTicked(int index);
    void NameSelectionChanged(int index);
    void ShowDates(com::OleDate from, com::OleDate to);
    // A company file was opened after the picker started: its lists and frames are shown.
    void CompanyOpened();
    // The names of stored filters that the company's lists no longer have, by name list.
    struct DroppedNames {
        std::array<std::vector<std::string>, 4> names{};
        std::array<bool, 4> emptied{};
    };
    // Selects stored names in a name list that has its company rows, noting in `dropped`
    // the names no row has; false when the list has no company rows yet.
    bool SelectStoredNames(int index, const std::vector<std::string>& names, DroppedNames& dropped);
    // One message for all the names a load dropped, if any.
    void TellDroppedNames(const DroppedNames& dropped);

    ReportSelectPresenter presenter_;
    std::shared_ptr<Prompter> prompter_;
    std::function<std::string(const std::string&)> askName_;
    bool getReportOnOK_ = true;
    bool updating_ = false;
    bool settingDateMacro_ = false;
    bool skipAutoComplete_ = false;
    // The names a loaded report filters on, kept while their list waits for a company file
    // (the host opens it after ModifyReport); OK writes them back unchanged meanwhile.
    std::array<std::vector<std::string>, 4> waitingNames_{};
    com::ScopedConnection opened_;

    QTabWidget* tabs_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QPushButton* clearButton_;
    QPushButton* memorizeButton_;
    // Report tab
    QComboBox* groupCombo_;
    QListWidget* reportList_;
    QPushButton* deleteButton_;
    QLabel* configLabel_;
    QComboBox* basisCombo_;
    plEnumComboWidget* detailLevel_;
    QWidget* dateFrame_;
    plEnumComboWidget* dateMacro_;
    plDateWidget* fromDate_;
    plDateWidget* toDate_;
    QGroupBox* openBalanceFrame_;
    QRadioButton* todayOption_;
    QRadioButton* endDateOption_;
    QGroupBox* calendarFrame_;
    QComboBox* calendarCombo_;
    QGroupBox* budgetFrame_;
    QComboBox* fiscalYear_;
    std::array<plEnumComboWidget*, 3> budget_{};
    // Filter tabs
    std::array<FilterTab, 5> filters_{};
    QCheckBox* inUseCheck_ = nullptr;
    QGroupBox* postingFrame_ = nullptr;
    plEnumComboWidget* postingStatus_ = nullptr;
    // Rows & Cols
    QGroupBox* rowsFrame_;
    QWidget* rowsSummaryPart_;
    QComboBox* rowsSummary_;
    QGroupBox* rowsIncludeFrame_;
    QComboBox* rowsInclude_;
    QGroupBox* columnsFrame_;
    QComboBox* columnsSummary_;
    QCheckBox* includeSubColumns_;
    QComboBox* columnsInclude_;
    QGroupBox* selectColumnsFrame_;
    QRadioButton* columnsSelected_;
    QRadioButton* columnsDefault_;
    QGroupBox* columnListFrame_;
    QListWidget* columnList_;
};

}  // namespace corvalin::controls
