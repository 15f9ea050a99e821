/*
 * Builds a tabbed report chooser and keeps it in step with presenter_, which holds the groups,
 * reports, layout rules and filter lists. User actions go to the presenter, and ShowPresenterState
 * and ApplyLayout then show what it decided. CollectSelections reads the widgets into a
 * ReportSelections for Ok and Memorize; ShowSelections writes one back for a memorized or stored
 * report. Lists are filled late, so stored names whose list is not loaded wait in waitingNames_
 * until FillFilterLists can select them. updating_ and settingDateMacro_ mark changes made by
 * code, so that handlers do not take them for the user's.
 */
#include "controls/accounting/widgets/report_select_widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/accounting/pl_globals.h"
#include "controls/accounting/widgets/case_folding.h"
#include "controls/accounting/widgets/memorize_report_dialog.h"
#include "controls/input/property_bag.h"
#include "controls/input/widgets/pl_date_widget.h"
#include "controls/input/widgets/pl_enum_combo_widget.h"
#include "controls/input/widgets/qt_prompter.h"
#include "controls/input/widgets/widget_support.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/accounting/qb_report.h"

namespace corvalin::controls {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// An enumeration combo as a form loads it: its enumeration read from the saved settings,
// which fills its rows.
plEnumComboWidget* EnumCombo(QWidget* parent, int32_t enumeration) {
    auto* combo = new plEnumComboWidget(parent);
    PropertyBag bag;
    bag.WriteProperty("Enumeration", enumeration, int32_t(1));
    combo->Model().ReadProperties(bag);
    // The combo starts on its first row; an enumeration without rows leaves it as it is.
    if (!combo->Model().Rows().empty())
        combo->Model().SetText(combo->Model().Rows().front().description);
    combo->setMinimumWidth(180);
    return combo;
}

// Adding to an empty combo makes its first item current, so a caller that wants another item, or
// none, must set the index after this call.
void FillCombo(QComboBox* combo, const std::vector<std::string>& texts) {
    combo->clear();
    for (const auto& t : texts) combo->addItem(Q(t));
}

QListWidget* PlainList(QWidget* parent, QAbstractItemView::SelectionMode mode) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(mode);
    return list;
}

// The comparison is exact, and a text that is not in the list selects nothing and raises no
// message.
void SelectText(QListWidget* list, const std::string& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == Q(text)) list->item(i)->setSelected(true);
}

// Tab 0 is the report page, tabs 1 to 5 hold the filters 0 to 4, and tab 6 holds the rows and
// columns. A filter's tab is therefore its index plus one.
constexpr int kTabCount = 7;

}  // namespace

plReportSelectWidget::plReportSelectWidget(QWidget* parent)
    : QWidget(parent), presenter_(ReportSelectUi{}), prompter_(std::make_shared<QtPrompter>(this)) {
    InstallQtCaseFolding();
    presenter_.SetPrompter(prompter_);
    presenter_.Ui().askName = [this](const std::string& suggestion) {
        // A name asker set by the host takes the place of the dialog.
        if (askName_) return askName_(suggestion);
        MemorizeReportDialog dialog(this);
        dialog.SetPrompter(prompter_);
        return dialog.GetName(suggestion);
    };
    presenter_.Ui().haveReport = [this](std::shared_ptr<accounting::QBReport>& report) {
        Q_EMIT haveReport(report);
    };
    // tabs_ is created below; the callback reads the member when it is called, not here.
    presenter_.Ui().showTab = [this](int tab) { tabs_->setCurrentIndex(tab); };

    auto* layout = new QVBoxLayout(this);
    // The order of the addTab calls matters: FilterOptionChosen turns a filter index into its tab
    // by adding one, and ApplyLayout reads tabsOn by tab number.
    tabs_ = new QTabWidget(this);
    tabs_->addTab(BuildReportTab(), tr("Report"));
    tabs_->addTab(BuildFilterTab(0, tr("Accounts"), true, true, false, tr("Include Sub Accounts")),
                  tr("Accounts"));
    tabs_->addTab(BuildFilterTab(1, tr("Names"), true, true, true, tr("Include Jobs")),
                  tr("Names"));
    tabs_->addTab(BuildFilterTab(2, tr("Items"), true, true, true, tr("Include Sub Items")),
                  tr("Items"));
    tabs_->addTab(BuildFilterTab(3, tr("Classes"), false, true, false, tr("Include Sub Classes")),
                  tr("Classes"));
    tabs_->addTab(BuildFilterTab(4, tr("Transactions"), true, false, false, {}),
                  tr("Transactions"));
    tabs_->addTab(BuildRowsAndColumnsTab(), tr("Rows && Cols"));
    layout->addWidget(tabs_, 1);

    auto* buttons = new QHBoxLayout;
    okButton_ = new QPushButton(tr("&Ok"), this);
    cancelButton_ = new QPushButton(tr("&Cancel"), this);
    clearButton_ = new QPushButton(tr("C&lear Selections"), this);
    memorizeButton_ = new QPushButton(tr("&Memorize"), this);
    // Cancelling never checks the entry being left.
    SetCausesValidation(cancelButton_, false);
    buttons->addStretch(1);
    for (auto* b : {okButton_, cancelButton_, clearButton_, memorizeButton_}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(okButton_, &QPushButton::clicked, this, [this] { ClickOk(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { ClickCancel(); });
    connect(clearButton_, &QPushButton::clicked, this, [this] { ClickClearSelections(); });
    connect(memorizeButton_, &QPushButton::clicked, this, [this] { ClickMemorize(); });
    // Connected after the tabs are added, because adding the first one changes the current tab and
    // would run ShowTab, and with it FillFilterLists, before the filter lists exist.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) { ShowTab(tab); });

    // The start-up: only the Report tab, Ok disabled, the "Default" calendar.
    for (int t = 1; t < kTabCount; ++t) tabs_->setTabEnabled(t, false);
    okButton_->setEnabled(false);
    calendarCombo_->setCurrentIndex(0);
    tabs_->setCurrentIndex(0);
    // This touches widgets on all the tabs, so it has to wait until they are built.
    ResetSelections();
    opened_ = Globals().gConn->ConnectionOpened.Connect([this]() { CompanyOpened(); });
}

plReportSelectWidget::~plReportSelectWidget() = default;

// The page is made without a parent; the tab widget takes ownership of it when the constructor
// adds it.
QWidget* plReportSelectWidget::BuildReportTab() {
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Select a type of report."), page));
    groupCombo_ = new QComboBox(page);
    groupCombo_->setEditable(true);
    groupCombo_->setInsertPolicy(QComboBox::NoInsert);
    // Completion of the group name is done by TypeGroupText, so Qt's own completer is taken out.
    groupCombo_->setCompleter(nullptr);
    left->addWidget(groupCombo_);
    left->addWidget(new QLabel(tr("Select a report."), page));
    reportList_ = PlainList(page, QAbstractItemView::SingleSelection);
    left->addWidget(reportList_, 1);
    deleteButton_ = new QPushButton(tr("&Delete"), page);
    deleteButton_->setVisible(false);
    left->addWidget(deleteButton_, 0, Qt::AlignLeft);
    configLabel_ = new QLabel(tr("Loading configuration..."), page);
    configLabel_->setVisible(false);
    left->addWidget(configLabel_);
    columns->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    dateFrame_ = new QWidget(page);
    auto* dates = new QFormLayout(dateFrame_);
    dates->setContentsMargins(0, 0, 0, 0);
    dateMacro_ = EnumCombo(dateFrame_, accounting::qbEnumIdReportDateMacro);
    fromDate_ = new plDateWidget(dateFrame_);
    toDate_ = new plDateWidget(dateFrame_);
    dates->addRow(new QLabel(tr("Set the date range."), dateFrame_));
    dates->addRow(dateMacro_);
    dates->addRow(tr("From"), fromDate_);
    dates->addRow(tr("To"), toDate_);
    right->addWidget(dateFrame_);

    auto* settings = new QFormLayout;
    basisCombo_ = new QComboBox(page);
    FillCombo(basisCombo_, {"Default", "Cash", "Accrual"});
    settings->addRow(tr("Report Basis"), basisCombo_);
    detailLevel_ = EnumCombo(page, accounting::qbEnumIdDetailLevel);
    settings->addRow(tr("Detail Level"), detailLevel_);
    right->addLayout(settings);

    openBalanceFrame_ = new QGroupBox(tr("Report Open Balance as of:"), page);
    auto* ob = new QHBoxLayout(openBalanceFrame_);
    todayOption_ = new QRadioButton(tr("Today"), openBalanceFrame_);
    endDateOption_ = new QRadioButton(tr("Report End Date"), openBalanceFrame_);
    ob->addWidget(todayOption_);
    ob->addWidget(endDateOption_);
    todayOption_->setChecked(true);
    openBalanceFrame_->setVisible(false);
    right->addWidget(openBalanceFrame_);

    calendarFrame_ = new QGroupBox(tr("Calendar to use"), page);
    auto* cal = new QVBoxLayout(calendarFrame_);
    calendarCombo_ = new QComboBox(calendarFrame_);
    FillCombo(calendarCombo_, {"Default", "Fiscal Year", "Calendar Year", "Tax Year"});
    cal->addWidget(calendarCombo_);
    right->addWidget(calendarFrame_);

    budgetFrame_ = new QGroupBox(tr("Budget Parameters"), page);
    auto* budget = new QFormLayout(budgetFrame_);
    fiscalYear_ = new QComboBox(budgetFrame_);
    budget->addRow(tr("Fiscal Year"), fiscalYear_);
    budget_[0] = EnumCombo(budgetFrame_, accounting::qbEnumIdBudgetCriterion);
    budget_[1] = EnumCombo(budgetFrame_, accounting::qbEnumIdBudgetColumns);
    budget_[2] = EnumCombo(budgetFrame_, accounting::qbEnumIdBudgetRows);
    budget->addRow(tr("Criteria"), budget_[0]);
    budget->addRow(tr("Summarize Columns By"), budget_[1]);
    budget->addRow(tr("Summarize Row By"), budget_[2]);
    budgetFrame_->setVisible(false);
    right->addWidget(budgetFrame_);
    right->addStretch(1);
    columns->addLayout(right, 2);

    // activated is raised by a user's choice and not by setCurrentIndex, so showing the
    // presenter's group does not choose it again.
    connect(groupCombo_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { ChooseGroup(index); });
    connect(groupCombo_->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { TypeGroupText(text); });
    // The filter sees a key before the field changes its text, so skipAutoComplete_ is set by the
    // time textEdited calls TypeGroupText.
    groupCombo_->lineEdit()->installEventFilter(this);
    // Unlike activated, this signal also comes when code clears or selects items, hence the
    // updating_ test. A selection that has become empty is passed on as an empty report name.
    connect(reportList_, &QListWidget::itemSelectionChanged, this, [this] {
        if (updating_) return;
        const auto items = reportList_->selectedItems();
        ChooseReport(items.isEmpty() ? QString() : items.front()->text());
    });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { ClickDelete(); });
    // Connected to the combo's model, which may report values set by code as well;
    // settingDateMacro_ lets ChooseDateMacro ignore those.
    dateMacro_->Model().SelChange.Connect(
        [this](int32_t& value, std::string&) { ChooseDateMacro(value); });
    // Leaving either box looks at both dates together. The bool passed by the signal is not
    // touched, so this handler does not object to the focus leaving.
    for (auto* box : {fromDate_, toDate_})
        connect(box, &plDateWidget::validate, this, [this](bool*) { DateBoxLeft(); });
    return page;
}

// Fills filters_[index] and returns its page. Parts left out stay unset: the Classes tab (3) has
// no type option or type list, and the Transactions tab (4) has no name option, name list or
// sub-entries box. Code that walks the filters must test those pointers first, as ResetSelections
// and FilterOptionChosen do.
QWidget* plReportSelectWidget::BuildFilterTab(int index, const QString& what, bool withType,
                                              bool withName, bool twoColumns,
                                              const QString& subsText) {
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);
    FilterTab& f = filters_[index];
    const bool transactions = index == 4;
    if (transactions) {
        postingFrame_ = new QGroupBox(tr("Posting Status Filter"), page);
        auto* p = new QVBoxLayout(postingFrame_);
        postingStatus_ = EnumCombo(postingFrame_, accounting::qbEnumIdPostingStatus);
        p->addWidget(postingStatus_);
        layout->addWidget(postingFrame_, 0, 0, 1, 2);
    }
    auto* options = new QGroupBox(tr("Select %1 to Include").arg(what), page);
    auto* o = new QVBoxLayout(options);
    auto* group = new QButtonGroup(page);
    f.all = new QRadioButton(tr("All"), options);
    o->addWidget(f.all);
    group->addButton(f.all);
    if (withType) {
        f.byType = new QRadioButton(tr("Filter by Type"), options);
        o->addWidget(f.byType);
        group->addButton(f.byType);
    }
    if (withName) {
        f.byName = new QRadioButton(tr("Filter by Name"), options);
        o->addWidget(f.byName);
        group->addButton(f.byName);
    }
    o->addStretch(1);
    layout->addWidget(options, 1, 0);
    if (index == 0) {
        inUseCheck_ = new QCheckBox(tr("Include in-use accounts only"), page);
        layout->addWidget(inUseCheck_, 2, 0);
    }
    // Counts the grid columns as frames are added. With both frames, types take column 1 and names
    // column 2, column ends at 3, and the stretch below goes to 2; with one frame it goes to 1.
    int column = 1;
    if (withType) {
        f.typeFrame =
            new QGroupBox(index == 1 || index == 2 || transactions ? tr("Types to Include")
                                                                   : tr("Type to Include"),
                          page);
        auto* t = new QVBoxLayout(f.typeFrame);
        // Several types can be chosen for transactions alone. CollectSelections matches this: it
        // reads one type text from the other tabs and a list of types from this one.
        f.typeList = PlainList(f.typeFrame, transactions ? QAbstractItemView::ExtendedSelection
                                                         : QAbstractItemView::SingleSelection);
        t->addWidget(f.typeList, 1);
        auto* clear = new QPushButton(tr("Clear Selections"), f.typeFrame);
        t->addWidget(clear, 0, Qt::AlignLeft);
        connect(clear, &QPushButton::clicked, f.typeList, &QListWidget::clearSelection);
        layout->addWidget(f.typeFrame, 1, column++, 2, 1);
    }
    if (withName) {
        f.nameFrame = new QGroupBox(tr("%1 to Include").arg(index == 0 ? tr("Names") : what), page);
        auto* n = new QVBoxLayout(f.nameFrame);
        f.nameList = new QTreeWidget(f.nameFrame);
        f.nameList->setColumnCount(twoColumns ? 2 : 1);
        f.nameList->setHeaderHidden(true);
        f.nameList->setRootIsDecorated(false);
        // In the two-column lists a plain click toggles a row and keeps the others; in the
        // one-column lists it replaces the selection unless Ctrl or Shift is held.
        f.nameList->setSelectionMode(twoColumns ? QAbstractItemView::MultiSelection
                                                : QAbstractItemView::ExtendedSelection);
        if (twoColumns) {
            // The type column takes its longest text; the names take the rest.
            f.nameList->header()->setStretchLastSection(false);
            f.nameList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
            f.nameList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        }
        n->addWidget(f.nameList, 1);
        f.includeSubs = new QCheckBox(subsText, f.nameFrame);
        n->addWidget(f.includeSubs);
        auto* clear = new QPushButton(tr("Clear Selections"), f.nameFrame);
        n->addWidget(clear, 0, Qt::AlignLeft);
        connect(clear, &QPushButton::clicked, this, [this, index] {
            filters_[index].nameList->clearSelection();
            waitingNames_[index].clear();  // a stored choice still waiting for its list too
        });
        // clicked does not come from setChecked, so taking the tick away again in
        // IncludeSubsTicked does not call it a second time.
        connect(f.includeSubs, &QCheckBox::clicked, this, [this, index](bool ticked) {
            if (ticked) IncludeSubsTicked(index);
        });
        connect(f.nameList, &QTreeWidget::itemSelectionChanged, this,
                [this, index] { NameSelectionChanged(index); });
        layout->addWidget(f.nameFrame, 1, column++, 2, 1);
    }
    layout->setColumnStretch(column - 1, 1);
    // The options are wired to clicked, which setChecked does not raise. Code that checks an
    // option must therefore call FilterOptionChosen itself, or the frames keep their old enabled
    // state and the name list is not loaded.
    for (auto* option : {f.all, f.byType, f.byName})
        if (option)
            connect(option, &QRadioButton::clicked, this,
                    [this, index] { FilterOptionChosen(index); });
    return page;
}

QWidget* plReportSelectWidget::BuildRowsAndColumnsTab() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);

    rowsFrame_ = new QGroupBox(tr("Rows"), page);
    auto* rows = new QVBoxLayout(rowsFrame_);
    rowsSummaryPart_ = new QWidget(rowsFrame_);
    auto* rs = new QFormLayout(rowsSummaryPart_);
    rs->setContentsMargins(0, 0, 0, 0);
    // Both summary combos stay empty here; FillFilterLists fills them from the presenter's
    // summarizeBy texts.
    rowsSummary_ = new QComboBox(rowsSummaryPart_);
    rs->addRow(tr("Summarize Rows By:"), rowsSummary_);
    rows->addWidget(rowsSummaryPart_);
    rowsIncludeFrame_ = new QGroupBox(tr("Rows to Include"), rowsFrame_);
    auto* ri = new QFormLayout(rowsIncludeFrame_);
    rowsInclude_ = new QComboBox(rowsIncludeFrame_);
    FillCombo(rowsInclude_, IncludeChoices());
    ri->addRow(tr("Rows to Include"), rowsInclude_);
    rows->addWidget(rowsIncludeFrame_);
    grid->addWidget(rowsFrame_, 0, 0);

    columnsFrame_ = new QGroupBox(tr("Columns"), page);
    auto* cols = new QFormLayout(columnsFrame_);
    columnsSummary_ = new QComboBox(columnsFrame_);
    cols->addRow(tr("Summarize Columns By:"), columnsSummary_);
    includeSubColumns_ = new QCheckBox(tr("Include Sub Columns"), columnsFrame_);
    cols->addRow(includeSubColumns_);
    columnsInclude_ = new QComboBox(columnsFrame_);
    FillCombo(columnsInclude_, IncludeChoices());
    cols->addRow(tr("Columns to Include"), columnsInclude_);
    grid->addWidget(columnsFrame_, 1, 0);

    selectColumnsFrame_ = new QGroupBox(tr("Select Columns to Include"), page);
    auto* sc = new QVBoxLayout(selectColumnsFrame_);
    columnsSelected_ = new QRadioButton(tr("Selected"), selectColumnsFrame_);
    columnsDefault_ = new QRadioButton(tr("Default"), selectColumnsFrame_);
    sc->addWidget(columnsSelected_);
    sc->addWidget(columnsDefault_);
    grid->addWidget(selectColumnsFrame_, 2, 0);

    columnListFrame_ = new QGroupBox(tr("Columns to Include"), page);
    auto* cl = new QVBoxLayout(columnListFrame_);
    // Columns are chosen by their check boxes, so row selection is switched off and
    // CollectSelections reads the check states.
    columnList_ = PlainList(columnListFrame_, QAbstractItemView::NoSelection);
    cl->addWidget(columnList_, 1);
    auto* clear = new QPushButton(tr("Clear Selections"), columnListFrame_);
    cl->addWidget(clear, 0, Qt::AlignLeft);
    connect(clear, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < columnList_->count(); ++i)
            columnList_->item(i)->setCheckState(Qt::Unchecked);
    });
    grid->addWidget(columnListFrame_, 0, 1, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    // 5 is not an index into filters_: FilterOptionChosen treats it as the choice between selected
    // and default columns.
    for (auto* option : {columnsSelected_, columnsDefault_})
        connect(option, &QRadioButton::clicked, this, [this] { FilterOptionChosen(5); });
    return page;
}

// The dialog made in askName reads prompter_ when it opens, so it needs no update here; the
// presenter and the two date boxes hold their own and are told.
void plReportSelectWidget::SetPrompter(std::shared_ptr<Prompter> prompter) {
    prompter_ = std::move(prompter);
    presenter_.SetPrompter(prompter_);
    for (auto* box : {fromDate_, toDate_}) box->Model().SetPrompter(prompter_);
}

void plReportSelectWidget::SetNameAsker(std::function<std::string(const std::string&)> ask) {
    askName_ = std::move(ask);
}

void plReportSelectWidget::SetDefaultAllRows(bool value) {
    presenter_.SetDefaultAllRows(value);
    // Index 3 is the same row choice that ResetSelections takes while the default is on. Turning
    // the default off leaves the present choice until the next reset.
    if (value) rowsInclude_->setCurrentIndex(3);
}

void plReportSelectWidget::ReadProperties(const PropertyBag& bag) {
    // The default must stay the same here and in WriteProperties, so that a missing setting reads
    // back as true.
    getReportOnOK_ = bag.ReadProperty("GetReportOnOK", true).ToBool();
}

void plReportSelectWidget::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("GetReportOnOK", getReportOnOK_, true);
}

// The presenter is initialised first, because the steps after it read its lists, groups, dates and
// years. Indexes are set after the combos are filled, and ShowPresenterState comes near the end,
// when the group combo has its entries.
void plReportSelectWidget::Init() {
    presenter_.Init(QDate::currentDate().year());
    FillFilterLists();
    const auto& lists = presenter_.FilterLists();
    // A negative index means that the presenter has no preset, and the combo keeps its present
    // row.
    if (lists.columnsSummaryIndex >= 0) columnsSummary_->setCurrentIndex(lists.columnsSummaryIndex);
    if (lists.rowsToIncludeIndex >= 0) rowsInclude_->setCurrentIndex(lists.rowsToIncludeIndex);
    if (lists.columnsToIncludeIndex >= 0)
        columnsInclude_->setCurrentIndex(lists.columnsToIncludeIndex);
    updating_ = true;
    groupCombo_->clear();
    for (const auto& entry : presenter_.GroupEntries()) groupCombo_->addItem(Q(entry));
    updating_ = false;
    // Without the flag, setting the macro could run ChooseDateMacro, which would give the
    // presenter its own value back as a new choice.
    settingDateMacro_ = true;
    dateMacro_->SetEnumValue(presenter_.Report().DateMacro());
    settingDateMacro_ = false;
    const auto range = presenter_.ShownRange();
    ShowDates(range.first, range.second);
    FillCombo(fiscalYear_, presenter_.FiscalYears());
    fiscalYear_->setCurrentIndex(presenter_.DefaultFiscalYearIndex());
    postingFrame_->setVisible(presenter_.PostingStatusVisible());
    ShowPresenterState();
    // With the lists disabled the user cannot pick a report to fill the filters, so the
    // presenter's selections are put into the widgets here.
    if (!presenter_.ListsEnabled()) ShowSelections(presenter_.Selections());
}

// The report list and layout are shown before the selections, so ShowSelections has the last word
// on the filter options that ApplyLayout may have changed.
void plReportSelectWidget::ModifyReport(std::shared_ptr<accounting::QBReport> report,
                                        const std::string& memorizedName) {
    presenter_.ModifyReport(std::move(report), memorizedName);
    ShowPresenterState();
    ShowSelections(presenter_.Selections());
}

std::shared_ptr<accounting::QBReport> plReportSelectWidget::EditStoredReport(
    const std::string& xml) {
    auto report = std::make_shared<accounting::QBReport>();
    report->LoadXML(xml);
    // The presenter gets the same object that is returned, so the caller shares the report being
    // edited. It is passed without a memorized name.
    ModifyReport(report, "");
    return report;
}

void plReportSelectWidget::ShowDates(com::OleDate from, com::OleDate to) {
    fromDate_->SetValue(from);
    toDate_->SetValue(to);
}

// Rebuilds the report list from the presenter. updating_ covers this because clearing the list and
// selecting an item raise itemSelectionChanged, which would call ChooseReport and could reset the
// filters. The flag is dropped before ApplyLayout, whose calls to FilterOptionChosen test for an
// open company just while it is false.
void plReportSelectWidget::ShowPresenterState() {
    updating_ = true;
    groupCombo_->setCurrentIndex(presenter_.GroupIndex());
    reportList_->clear();
    for (const auto& name : presenter_.ReportList()) reportList_->addItem(Q(name));
    // A selected report that is not in the list leaves the list without a selection; the
    // presenter's own choice is not changed here.
    const auto found = reportList_->findItems(Q(presenter_.SelectedReport()), Qt::MatchExactly);
    if (!presenter_.SelectedReport().empty() && !found.isEmpty()) {
        found.front()->setSelected(true);
        reportList_->setCurrentItem(found.front());
        reportList_->scrollToItem(found.front());
    }
    groupCombo_->setEnabled(presenter_.ListsEnabled());
    reportList_->setEnabled(presenter_.ListsEnabled());
    deleteButton_->setVisible(presenter_.DeleteVisible());
    memorizeButton_->setEnabled(presenter_.MemorizeEnabled());
    updating_ = false;
    ApplyLayout();
}

// Applies the layout of the chosen report to tabs and frames. Several parts need both the layout's
// consent and a chosen report: with no report selected, tabs 1 to 6 are off whatever tabsOn says.
// Others, such as the date and calendar frames, follow the layout alone.
void plReportSelectWidget::ApplyLayout() {
    const ReportLayout& l = presenter_.Layout();
    const bool chosen = !presenter_.SelectedReport().empty();
    for (int t = 1; t < kTabCount; ++t) tabs_->setTabEnabled(t, chosen && l.tabsOn[t]);
    okButton_->setEnabled(presenter_.OkEnabled());
    dateFrame_->setVisible(l.dateFrame);
    budgetFrame_->setVisible(presenter_.BudgetVisible() || (chosen && l.budgetFrame));
    calendarFrame_->setVisible(l.calendarFrame);
    openBalanceFrame_->setVisible(chosen && l.openBalanceFrame);
    inUseCheck_->setVisible(l.inUseAccountsCheck);
    // The rowCol slots are the column list (0), columns (1), rows (2), the selected or default
    // choice (3), rows to include (4) and the row summary (5). Slots 4 and 5 lie inside the rows
    // frame, so they are not seen while slot 2 hides it.
    columnListFrame_->setVisible(l.rowCol[0]);
    columnsFrame_->setVisible(chosen && l.rowCol[1]);
    rowsFrame_->setVisible(chosen && l.rowCol[2]);
    selectColumnsFrame_->setVisible(l.rowCol[3]);
    rowsIncludeFrame_->setVisible(l.rowCol[4]);
    rowsSummaryPart_->setVisible(l.rowCol[5]);
    // A report that needs an account or a name picked offers only "Filter by Name".
    filters_[0].all->setEnabled(!l.forceAccountsByName);
    filters_[0].byType->setEnabled(!l.forceAccountsByName);
    filters_[1].all->setEnabled(!l.forceNamesByName);
    filters_[1].byType->setEnabled(!l.forceNamesByName);
    // The test for an option already checked saves a second load. setChecked raises no clicked
    // signal, so FilterOptionChosen is called by hand to load the names and enable their frame.
    if (chosen && l.forceAccountsByName && !filters_[0].byName->isChecked()) {
        filters_[0].byName->setChecked(true);
        FilterOptionChosen(0);
    }
    if (chosen && l.forceNamesByName && !filters_[1].byName->isChecked()) {
        filters_[1].byName->setChecked(true);
        FilterOptionChosen(1);
    }
}

// May be called again at any time: a widget is filled just while it is empty, so later calls keep
// the user's selections. Row r of a name list stands for keys[r] of its KeyedRows, which
// CollectSelections relies on; sorting or filtering a widget by itself would break that pairing.
void plReportSelectWidget::FillFilterLists() {
    auto& lists = presenter_.FilterLists();
    auto fillTypes = [](QListWidget* list, const std::vector<std::string>& texts) {
        if (list->count() == 0)
            for (const auto& t : texts) list->addItem(Q(t));
    };
    auto fillNames = [](QTreeWidget* list, const KeyedRows& rows) {
        if (list->topLevelItemCount() != 0) return;
        for (size_t r = 0; r < rows.rows.size(); ++r) {
            // A row text holds its columns separated by tabs: "Lamp\tPart" becomes "Lamp" in
            // column 0 and "Part" in column 1.
            const QStringList columns = Q(rows.rows[r]).split('\t');
            auto* item = new QTreeWidgetItem(columns);
            // A name cut by a narrow list shows whole, with its parents, in its tooltip.
            if (r < rows.keys.size()) item->setToolTip(0, Q(rows.keys[r]));
            if (columns.size() > 1) item->setToolTip(1, columns[1]);
            list->addTopLevelItem(item);
        }
    };
    fillTypes(filters_[0].typeList, lists.accountTypes);
    fillNames(filters_[0].nameList, lists.accounts);
    fillTypes(filters_[1].typeList, lists.nameTypes);
    fillNames(filters_[1].nameList, lists.names);
    fillTypes(filters_[2].typeList, lists.itemTypes);
    fillNames(filters_[2].nameList, lists.items);
    fillNames(filters_[3].nameList, lists.classes);
    fillTypes(filters_[4].typeList, lists.transactionTypes);
    if (columnList_->count() == 0)
        for (const auto& t : lists.columns) {
            auto* item = new QListWidgetItem(Q(t), columnList_);
            // An item shows a check box once it has been given a check state, so even the unticked
            // state has to be set.
            item->setCheckState(Qt::Unchecked);
        }
    if (rowsSummary_->count() == 0) {
        FillCombo(rowsSummary_, lists.summarizeBy);
        // FillCombo has made the first entry current; this takes it back, so that no row summary
        // is chosen yet.
        rowsSummary_->setCurrentIndex(-1);
    }
    if (columnsSummary_->count() == 0) FillCombo(columnsSummary_, lists.summarizeBy);
    DroppedNames dropped;
    // Names from a stored report are tried again now that lists may have arrived. They are
    // forgotten once SelectStoredNames has used a loaded list, and kept waiting when it returns
    // false.
    for (int i = 0; i < 4; ++i)
        if (!waitingNames_[i].empty() && SelectStoredNames(i, waitingNames_[i], dropped))
            waitingNames_[i].clear();
    TellDroppedNames(dropped);
}

// Selects the rows that match the stored names. False means that the company list is not loaded,
// so the caller should keep the names; true means that the list was searched, even if some or none
// were found, and `dropped` then tells what was missing.
bool plReportSelectWidget::SelectStoredNames(int index, const std::vector<std::string>& names,
                                             DroppedNames& dropped) {
    auto& lists = presenter_.FilterLists();
    const std::array<const KeyedRows*, 4> keyed{&lists.accounts, &lists.names, &lists.items,
                                                &lists.classes};
    // The index doubles as a Loader value, so filters 0 to 3 must keep the same order as that
    // enumeration and as the keyed array.
    if (!lists.CompanyListLoaded(static_cast<ReportFilterLists::Loader>(index))) return false;
    const FilterTab& f = filters_[index];
    const StoredNameMatch match = MatchStoredNames(*keyed[index], names);
    // The flag is restored and not simply cleared, because ShowSelections calls this with
    // updating_ already true and still needs it afterwards.
    const bool wasUpdating = updating_;
    updating_ = true;
    for (const int r : match.rows)
        if (r < f.nameList->topLevelItemCount()) f.nameList->topLevelItem(r)->setSelected(true);
    updating_ = wasUpdating;
    dropped.names[index] = match.missing;
    // True when names were stored and none matched. Three stored names with one found give false;
    // an empty stored list gives false too.
    dropped.emptied[index] = !names.empty() && match.rows.empty();
    return true;
}

void plReportSelectWidget::TellDroppedNames(const DroppedNames& dropped) {
    presenter_.TellDroppedNames(dropped.names, dropped.emptied);
}

// The presenter hears of the company first, then the lists are filled, which also selects names
// that were waiting for them. The posting status frame is checked again, since the answer may
// differ once a company is open.
void plReportSelectWidget::CompanyOpened() {
    presenter_.CompanyOpened();
    FillFilterLists();
    postingFrame_->setVisible(presenter_.PostingStatusVisible());
}

// Loads the data for the tab and then copies it into the widgets. It runs when a tab is opened and
// when "Filter by Name" is chosen, so lists are read when they are first needed.
void plReportSelectWidget::ShowTab(int tab) {
    presenter_.FilterLists().LoadTab(tab, presenter_.DefaultAllRows());
    FillFilterLists();
}

// Puts the filters, columns and calendar back to their defaults. Dates, basis, detail level,
// budget boxes and posting status are not touched, and ShowSelections relies on that by setting
// some of them before it calls this.
void plReportSelectWidget::ResetSelections() {
    // Waiting names go as well, or a list loaded later would bring back a choice that has been
    // cleared.
    for (auto& names : waitingNames_) names.clear();
    for (int i = 0; i < 5; ++i) {
        if (filters_[i].typeList) filters_[i].typeList->clearSelection();
        filters_[i].all->setChecked(true);
        if (filters_[i].includeSubs) filters_[i].includeSubs->setChecked(false);
        // With "All" checked this disables the type and name frames and loads no list.
        FilterOptionChosen(i);
    }
    filters_[0].nameList->clearSelection();
    for (int i = 0; i < columnList_->count(); ++i)
        columnList_->item(i)->setCheckState(Qt::Unchecked);
    calendarCombo_->setCurrentIndex(0);
    todayOption_->setChecked(true);
    inUseCheck_->setChecked(false);
    columnsDefault_->setChecked(true);
    FilterOptionChosen(5);
    columnsInclude_->setCurrentIndex(0);
    // The summary combos are empty until the lists are filled, and an empty combo has no row 0 to
    // choose.
    columnsSummary_->setCurrentIndex(columnsSummary_->count() > 0 ? 0 : -1);
    rowsSummary_->setCurrentIndex(rowsSummary_->count() > 0 ? 0 : -1);
    // Follows the host's setting: row 3 when the default is to show all rows, otherwise row 0.
    rowsInclude_->setCurrentIndex(presenter_.DefaultAllRows() ? 3 : 0);
}

// Brings the frames of one tab into line with its checked option: the type frame is enabled for
// "Filter by Type", the name frame for "Filter by Name", and neither for "All". The option must be
// checked before the call.
void plReportSelectWidget::FilterOptionChosen(int index) {
    if (index == 5) {
        const bool selected = columnsSelected_->isChecked();
        columnListFrame_->setEnabled(selected);
        // The row summary is usable with selected columns, or with default ones when the layout
        // says so.
        rowsSummaryPart_->setEnabled(selected || presenter_.Layout().summarizeRowsAlwaysEnabled);
        return;
    }
    FilterTab& f = filters_[index];
    // Loading names needs a company file, so without one this stops before ShowTab. While
    // ShowSelections runs, updating_ skips the test, and the name frame is enabled even though
    // stored names may still be waiting.
    if (f.byName && f.byName->isChecked() && index <= 3 && !updating_ &&
        !presenter_.CompanyFileIsOpen()) {
        // Without a company file the name list stays as it was.
        if (f.typeFrame) f.typeFrame->setEnabled(false);
        return;
    }
    // Name choices need their list, so the load comes before the frame is enabled. Filter 0 loads
    // tab 1, filter 3 loads tab 4.
    if (f.byName && f.byName->isChecked()) ShowTab(index + 1);
    if (f.typeFrame) f.typeFrame->setEnabled(f.byType && f.byType->isChecked());
    if (f.nameFrame) f.nameFrame->setEnabled(f.byName && f.byName->isChecked());
}

void plReportSelectWidget::IncludeSubsTicked(int index) {
    FilterTab& f = filters_[index];
    const int selected = static_cast<int>(f.nameList->selectedItems().size());
    // The presenter decides from the tab and the number of selected names; an empty message means
    // that the tick may stay.
    const std::string message = ReportSelectPresenter::IncludeSubsMessage(index, selected);
    if (message.empty()) return;
    prompter_->ShowMessage(message, "", MessageIcon::None);
    f.includeSubs->setChecked(false);
}

// Keeps the rule from the other side: once sub-entries are included, selecting a second name
// removes the tick. No message is shown here, unlike when the box itself is ticked.
void plReportSelectWidget::NameSelectionChanged(int index) {
    FilterTab& f = filters_[index];
    if (f.includeSubs && f.includeSubs->isChecked() && f.nameList->selectedItems().size() > 1)
        f.includeSubs->setChecked(false);
}

bool plReportSelectWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == groupCombo_->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Notes that text is being erased. The key is not consumed: the base filter returns false,
        // so the field still handles it.
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) skipAutoComplete_ = true;
    }
    return QWidget::eventFilter(watched, event);
}

void plReportSelectWidget::ChooseGroup(int index) {
    if (updating_) return;
    presenter_.SelectGroup(index);
    // The filters start afresh for an ordinary group. For the memorized group they are kept until
    // a report is chosen, whose own selections then replace them.
    if (index != presenter_.MemorizedGroupIndex()) ResetSelections();
    ShowPresenterState();
}

void plReportSelectWidget::TypeGroupText(const QString& typed) {
    if (skipAutoComplete_) {
        skipAutoComplete_ = false;
        // The presenter still gets the shortened text, but its completion is not shown; otherwise
        // a suggested ending would come back as soon as the user erased it.
        const auto c = presenter_.Complete(typed.toStdString());
        (void)c;
        ShowPresenterState();
        // ShowPresenterState sets the combo's current row, which rewrites the field, so the user's
        // text has to be put back after it.
        groupCombo_->setEditText(typed);
        return;
    }
    const auto c = presenter_.Complete(typed.toStdString());
    ShowPresenterState();
    QLineEdit* edit = groupCombo_->lineEdit();
    // The suggested ending is added as a selection, so that the next key replaces it. If "Sal" is
    // typed and the rest is "es", the field shows "Sales" with two characters selected from
    // position 3.
    if (c.index >= 0) {
        const QString rest = Q(c.rest);
        edit->setText(typed + rest);
        edit->setSelection(static_cast<int>(typed.size()), static_cast<int>(rest.size()));
    } else {
        edit->setText(typed);
    }
}

void plReportSelectWidget::ChooseReport(const QString& text) {
    // The index test matters when there is no memorized group and no chosen one: both could be
    // negative and equal, which must not count as memorized.
    const bool memorized =
        presenter_.GroupIndex() == presenter_.MemorizedGroupIndex() && presenter_.GroupIndex() >= 0;
    // An ordinary report starts from cleared filters. For a memorized one ShowSelections does its
    // own reset before it fills them.
    if (!memorized) ResetSelections();
    if (memorized && !text.isEmpty()) configLabel_->setVisible(true);
    presenter_.ChooseReport(text.toStdString());
    if (memorized && !text.isEmpty()) {
        ShowSelections(presenter_.Selections());
        configLabel_->setVisible(false);
    }
    // reportList_ is left as it is, because this runs inside its own selection signal; just the
    // Memorize button and the layout are brought up to date.
    memorizeButton_->setEnabled(presenter_.MemorizeEnabled());
    ApplyLayout();
}

// The presenter turns the macro into a date range, which fills both boxes. Calls caused by code
// setting the combo end at the flag.
void plReportSelectWidget::ChooseDateMacro(int32_t value) {
    if (settingDateMacro_) return;
    const auto range = presenter_.DateMacroChosen(value);
    ShowDates(range.first, range.second);
    fromDate_->setEnabled(true);
    toDate_->setEnabled(true);
}

void plReportSelectWidget::DateBoxLeft() {
    // The presenter may name a macro that goes with the edited dates; with none returned, the
    // combo stays as it is.
    const auto macro = presenter_.DateEdited(fromDate_->Value(), toDate_->Value());
    if (!macro) return;
    // Without the flag, the new macro could run ChooseDateMacro and overwrite the dates that the
    // user has just entered.
    settingDateMacro_ = true;
    dateMacro_->SetEnumValue(*macro);
    settingDateMacro_ = false;
}

// Takes the report name from the visible selection; it is empty when no row is selected, and the
// presenter is left to deal with that. getReportOnOK_ is passed on as the host set it.
void plReportSelectWidget::ClickOk() {
    const auto items = reportList_->selectedItems();
    const std::string selected =
        items.isEmpty() ? std::string() : items.front()->text().toStdString();
    presenter_.Ok(selected, CollectSelections(), getReportOnOK_);
}

void plReportSelectWidget::ClickCancel() {
    presenter_.Cancel();
    Q_EMIT cancelled();
}

void plReportSelectWidget::ClickClearSelections() {
    ResetSelections();
}

void plReportSelectWidget::ClickMemorize() {
    const auto items = reportList_->selectedItems();
    const std::string report =
        items.isEmpty() ? std::string() : items.front()->text().toStdString();
    const std::string group = groupCombo_->currentText().toStdString();
    // The report is built from the widgets just when both names are present, but Memorize is
    // called in either case and decides what to do about an empty one.
    if (!group.empty() && !report.empty()) presenter_.BuildReportFrom(CollectSelections());
    if (presenter_.Memorize(group, report)) ShowPresenterState();
}

void plReportSelectWidget::ClickDelete() {
    const auto items = reportList_->selectedItems();
    // The lists are redrawn whatever came of the request, so they show the presenter's state after
    // it.
    presenter_.DeleteMemorized(items.isEmpty() ? std::string()
                                               : items.front()->text().toStdString());
    ShowPresenterState();
}

// Takes a snapshot of the widgets without changing them. Combos without a current row give -1 as
// their index. The four name filters are read in one loop, so keyed and targets must list them in
// the order of filters_.
ReportSelections plReportSelectWidget::CollectSelections() const {
    ReportSelections s;
    s.fiscalYear = fiscalYear_->currentText().toStdString();
    s.budgetCriterion = budget_[0]->EnumValue();
    s.budgetColumnsSummary = budget_[1]->EnumValue();
    s.budgetRowsSummary = budget_[2]->EnumValue();
    s.dateMacro = dateMacro_->EnumValue();
    s.fromDate = fromDate_->Value();
    s.toDate = toDate_->Value();
    s.openBalanceAsOfEndDate = endDateOption_->isChecked();
    s.inUseAccountsOnly = inUseCheck_->isChecked();
    s.calendarIndex = static_cast<int16_t>(calendarCombo_->currentIndex());
    s.rowsToIncludeIndex = static_cast<int16_t>(rowsInclude_->currentIndex());
    s.columnsToIncludeIndex = static_cast<int16_t>(columnsInclude_->currentIndex());
    s.columnsSummaryIndex = static_cast<int16_t>(columnsSummary_->currentIndex());
    s.includeSubColumns = includeSubColumns_->isChecked();
    s.rowsSummaryIndex = static_cast<int16_t>(rowsSummary_->currentIndex());
    s.basisText = basisCombo_->currentText().toStdString();
    s.detailLevel = detailLevel_->EnumValue();
    s.postingStatus = postingStatus_->EnumValue();

    auto& lists = const_cast<ReportSelectPresenter&>(presenter_).FilterLists();
    const std::array<const KeyedRows*, 4> keyed{&lists.accounts, &lists.names, &lists.items,
                                                &lists.classes};
    const std::array<ListFilterSelection*, 4> targets{&s.accounts, &s.names, &s.items, &s.classes};
    for (int i = 0; i < 4; ++i) {
        const FilterTab& f = filters_[i];
        ListFilterSelection& t = *targets[i];
        // The options that a tab lacks are null, so each is tested first; a tab where neither is
        // checked counts as "All".
        t.choice = f.byType && f.byType->isChecked()   ? FilterChoice::ByType
                   : f.byName && f.byName->isChecked() ? FilterChoice::ByName
                                                       : FilterChoice::All;
        if (f.typeList && !f.typeList->selectedItems().isEmpty())
            t.typeText = f.typeList->selectedItems().front()->text().toStdString();
        // The report gets the key of a selected row, not the text shown in it. The bound on keys
        // passes over a row that has no key.
        for (int r = 0; r < f.nameList->topLevelItemCount(); ++r)
            if (f.nameList->topLevelItem(r)->isSelected() &&
                r < static_cast<int>(keyed[i]->keys.size()))
                t.names.push_back(keyed[i]->keys[r]);
        // If no row is selected, names still waiting for their list are handed on, so a stored
        // filter survives Ok or Memorize when its list was not loaded.
        if (t.names.empty()) t.names = waitingNames_[i];
        t.includeSubs = f.includeSubs && f.includeSubs->isChecked();
    }
    const FilterTab& txn = filters_[4];
    s.txnChoice = txn.byType->isChecked() ? FilterChoice::ByType : FilterChoice::All;
    for (int r = 0; r < txn.typeList->count(); ++r)
        if (txn.typeList->item(r)->isSelected())
            s.txnTypes.push_back(txn.typeList->item(r)->text().toStdString());
    s.columnsSelected = columnsSelected_->isChecked();
    for (int r = 0; r < columnList_->count(); ++r)
        if (columnList_->item(r)->checkState() == Qt::Checked)
            s.columns.push_back(columnList_->item(r)->text().toStdString());
    return s;
}

// Puts stored selections into the widgets in a fixed order: lists first, then the values that a
// reset leaves alone, then the reset, then what the reset would have cleared. updating_ stays true
// throughout, so FilterOptionChosen does not stop for want of a company file.
void plReportSelectWidget::ShowSelections(const ReportSelections& s) {
    updating_ = true;
    // A loaded report's filters need their tabs' lists.
    for (int tab = 1; tab < kTabCount; ++tab)
        presenter_.FilterLists().LoadTab(tab, presenter_.DefaultAllRows());
    FillFilterLists();
    settingDateMacro_ = true;
    dateMacro_->SetEnumValue(s.dateMacro);
    settingDateMacro_ = false;
    ShowDates(s.fromDate, s.toDate);
    basisCombo_->setCurrentText(Q(s.basisText));
    // An empty year or "0" means that none was stored, and the combo keeps its year.
    if (!s.fiscalYear.empty() && s.fiscalYear != "0") {
        const int year = presenter_.FiscalYearIndex(s.fiscalYear);
        FillCombo(fiscalYear_, presenter_.FiscalYears());
        // Refilling makes the first year current, so the stored one is set last.
        fiscalYear_->setCurrentIndex(year);
    }
    // Reports outside the budget group carry no budget settings: the boxes keep theirs.
    const std::array<int32_t, 3> budgetValues{s.budgetCriterion, s.budgetColumnsSummary,
                                              s.budgetRowsSummary};
    for (int i = 0; i < 3; ++i)
        if (budgetValues[i] != 0) budget_[i]->SetEnumValue(budgetValues[i]);
    // This has to come before the loop below, since it empties waitingNames_ and checks "All" on
    // each filter tab, and before the calendar, in-use and column settings, which it also resets.
    ResetSelections();
    (s.openBalanceAsOfEndDate ? endDateOption_ : todayOption_)->setChecked(true);
    calendarCombo_->setCurrentIndex(s.calendarIndex);
    inUseCheck_->setChecked(s.inUseAccountsOnly);

    const std::array<const ListFilterSelection*, 4> sources{&s.accounts, &s.names, &s.items,
                                                            &s.classes};
    DroppedNames dropped;
    for (int i = 0; i < 4; ++i) {
        const FilterTab& f = filters_[i];
        const ListFilterSelection& src = *sources[i];
        f.nameList->clearSelection();
        if (f.typeList) f.typeList->clearSelection();
        // A type choice stored for a tab without types, as with classes, matches no branch and
        // leaves "All" checked from the reset.
        if (src.choice == FilterChoice::ByType && f.byType) {
            f.byType->setChecked(true);
            SelectText(f.typeList, src.typeText);
        } else if (src.choice == FilterChoice::ByName && f.byName) {
            f.byName->setChecked(true);
            // If the company list is not loaded, the names are put aside; FillFilterLists selects
            // them when it is.
            if (!SelectStoredNames(i, src.names, dropped)) waitingNames_[i] = src.names;
            if (f.includeSubs) f.includeSubs->setChecked(src.includeSubs);
        } else if (src.choice == FilterChoice::All) {
            f.all->setChecked(true);
        }
        // Called after the option has been checked, since setChecked alone does not enable the
        // frames.
        FilterOptionChosen(i);
    }
    const FilterTab& txn = filters_[4];
    txn.typeList->clearSelection();
    if (s.txnChoice == FilterChoice::ByType) {
        txn.byType->setChecked(true);
        for (const auto& t : s.txnTypes) SelectText(txn.typeList, t);
    } else {
        txn.all->setChecked(true);
    }
    FilterOptionChosen(4);
    postingStatus_->SetEnumValue(s.postingStatus);

    (s.columnsSelected ? columnsSelected_ : columnsDefault_)->setChecked(true);
    // The reset has unticked the columns, so just the stored ones end up ticked; a stored column
    // that is not in the list is passed over.
    for (const auto& c : s.columns)
        for (int r = 0; r < columnList_->count(); ++r)
            if (columnList_->item(r)->text() == Q(c))
                columnList_->item(r)->setCheckState(Qt::Checked);
    FilterOptionChosen(5);
    rowsSummary_->setCurrentIndex(s.rowsSummaryIndex);
    rowsInclude_->setCurrentIndex(s.rowsToIncludeIndex);
    columnsInclude_->setCurrentIndex(s.columnsToIncludeIndex);
    columnsSummary_->setCurrentIndex(s.columnsSummaryIndex);
    includeSubColumns_->setChecked(s.includeSubColumns);
    detailLevel_->SetEnumValue(s.detailLevel);
    // The flag is dropped before any message about missing names, so that input handled while it
    // is open counts as the user's.
    updating_ = false;
    // The four filters are reported in one call, after the widgets show the whole report.
    TellDroppedNames(dropped);
}

}  // namespace corvalin::controls
