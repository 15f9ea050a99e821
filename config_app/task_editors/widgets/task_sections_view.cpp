/*
 * Builds three groups of controls on demand and keeps them in step with one model. A user action
 * calls the model, and where it can change other controls, Refresh() then shows the whole model
 * again. The first widget pointer of a group tells Refresh() whether that group exists, so the
 * groups can be built in any order or left out. While Refresh() runs, refreshing_ keeps the
 * signals it causes from reaching the model as user actions.
 */
#include "config_app/task_editors/widgets/task_sections_view.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/input/widgets/widget_support.h"

namespace corvalin::config_app {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Clearing a combo box and adding its first entry both change the current index, so signals are
// blocked until the wanted index is set. An index of -1 leaves nothing chosen.
void Fill(QComboBox* box, const std::vector<std::string>& entries, int index) {
    const QSignalBlocker block(box);
    box->clear();
    for (const std::string& entry : entries) box->addItem(Q(entry));
    box->setCurrentIndex(index);
}

}  // namespace

void PlaceOverOwner(QWidget* dialog, QWidget* owner) {
    if (!owner) return;
    const QWidget* window = owner->window();
    // A twip is 1/1440 inch. Multiplying before dividing keeps the precision in whole numbers: at
    // 96 dpi, 96 * 1600 / 1440 gives 106 pixels.
    const int offset = window->logicalDpiX() * 1600 / 1440;
    dialog->move(window->frameGeometry().topLeft() + QPoint(offset, offset));
}

QTime ToQTime(com::OleDate time) {
    int y, mo, d, h, mi, s;
    time.TimePart().ToCivil(y, mo, d, h, mi, s);
    return QTime(h, mi, s);
}

// 30 December 1899 is day zero of OLE dates, so the result is only the fraction of a day: 6:00
// becomes 0.25.
com::OleDate FromQTime(const QTime& time) {
    return com::OleDate::FromCivil(1899, 12, 30, time.hour(), time.minute(), time.second());
}

TaskSectionsView::TaskSectionsView(std::function<TaskSections&()> sections, bool editor,
                                   QObject* parent)
    : QObject(parent), sections_(std::move(sections)), editor_(editor) {}

QWidget* TaskSectionsView::TargetsWidget() {
    // Later calls return the same widget, so the controls are built and connected only once.
    if (targets_) return targets_;
    targets_ = new QWidget;
    auto* form = new QFormLayout(targets_);
    company_ = new QComboBox;
    database_ = new QComboBox;
    form->addRow(tr("&Company File"), company_);
    form->addRow(tr("&Database"), database_);
    connect(company_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_) Model().SelectCompany(index);
    });
    connect(database_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_) Model().SelectDatabase(index);
    });
    Refresh();
    return targets_;
}

QWidget* TaskSectionsView::OperationWidget() {
    if (operationPage_) return operationPage_;
    operationPage_ = new QWidget;
    auto* layout = new QVBoxLayout(operationPage_);
    operation_ = new QComboBox;
    // The entries go in before the signal is connected, so the index change from the first one
    // does not count as a choice by the user.
    for (const std::string& caption : TaskSections::Operations()) operation_->addItem(Q(caption));
    layout->addWidget(operation_);

    tablesFrame_ = new QGroupBox;
    auto* tablesLayout = new QVBoxLayout(tablesFrame_);
    auto* options = new QHBoxLayout;
    allTables_ = new QRadioButton(tr("&All Tables"));
    selectedTables_ = new QRadioButton(tr("S&elected Tables"));
    options->addWidget(allTables_);
    options->addWidget(selectedTables_);
    options->addStretch();
    tablesLayout->addLayout(options);
    tables_ = new QListWidget;
    tables_->setSelectionMode(QAbstractItemView::MultiSelection);
    tablesLayout->addWidget(tables_, 1);
    auto* buttons = new QHBoxLayout;
    filters_ = new QPushButton(editor_ ? tr("&Filters ...") : tr("&Filters..."));
    if (editor_) {
        auto* selectAll = new QPushButton(tr("Select A&ll"));
        auto* clearAll = new QPushButton(tr("Clea&r All"));
        buttons->addWidget(selectAll);
        buttons->addWidget(clearAll);
        connect(selectAll, &QPushButton::clicked, this, [this] {
            Model().SelectAllTables();
            Refresh();
        });
        connect(clearAll, &QPushButton::clicked, this, [this] {
            Model().ClearTables();
            Refresh();
        });
    }
    buttons->addStretch();
    buttons->addWidget(filters_);
    tablesLayout->addLayout(buttons);
    layout->addWidget(tablesFrame_, 1);

    reportsFrame_ = new QGroupBox;
    auto* reportForm = new QFormLayout(reportsFrame_);
    auto* reportRow = new QHBoxLayout;
    reportLabel_ = new QLabel;
    reportLabel_->setFrameShape(QFrame::StyledPanel);
    auto* select = new QPushButton(tr("&Select ..."));
    reportRow->addWidget(reportLabel_, 1);
    reportRow->addWidget(select);
    reportForm->addRow(tr("Report"), reportRow);
    auto* reportTable = new controls::ValidatingLineEdit;
    // The zero timer delays the selection until the current event is done; a mouse click that
    // gives the focus would otherwise set the cursor and drop the selection.
    if (editor_)  // the editor's box selects its whole text when it gets the focus
        connect(reportTable, &controls::ValidatingLineEdit::gotFocus, reportTable,
                [reportTable] { QTimer::singleShot(0, reportTable, &QLineEdit::selectAll); });
    reportTable_ = reportTable;
    reportForm->addRow(tr("&Table Name"), reportTable_);
    layout->addWidget(reportsFrame_, 1);

    connect(operation_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (refreshing_) return;
        // The typed table name is stored before the model switches operation, because Refresh()
        // afterwards writes the model's name into the box.
        Commit();
        Model().SelectOperation(index);
        Refresh();
    });
    connect(allTables_, &QRadioButton::toggled, this, [this](bool on) {
        if (refreshing_) return;
        Model().ChooseAllTables(on);
        Refresh();
    });
    // The signal does not say which items changed, so the state of each row is sent to the model.
    connect(tables_, &QListWidget::itemSelectionChanged, this, [this] {
        if (refreshing_) return;
        for (int i = 0; i < tables_->count(); ++i)
            Model().SetTableSelected(i, tables_->item(i)->isSelected());
    });
    connect(filters_, &QPushButton::clicked, this, [this] { Model().ShowFilters(); });
    connect(select, &QPushButton::clicked, this, [this] {
        Commit();
        Model().ChooseReport();
        Refresh();
    });
    // textEdited comes only from the user's typing, not from setText(), so this handler needs no
    // refreshing_ check.
    connect(reportTable_, &QLineEdit::textEdited, this,
            [this](const QString& text) { Model().ReportTable = text.toStdString(); });
    Refresh();
    return operationPage_;
}

QWidget* TaskSectionsView::ScheduleWidget() {
    if (schedule_) return schedule_;
    schedule_ = new QWidget;
    auto* layout = new QVBoxLayout(schedule_);
    scheduled_ = new QRadioButton(Q(kScheduleOption));
    notScheduled_ = new QRadioButton(Q(kNoScheduleOption));
    layout->addWidget(scheduled_);
    layout->addWidget(notScheduled_);
    auto* form = new QFormLayout;
    unit_ = new QComboBox;
    for (const std::string& unit : RepeatUnitTexts()) unit_->addItem(Q(unit));
    interval_ = new QSpinBox;
    interval_->setRange(1, 59);
    startTime_ = new QTimeEdit;
    startTime_->setDisplayFormat("h:mm:ss AP");
    form->addRow(tr("Repeat &Every"), interval_);
    form->addRow(QString(), unit_);
    form->addRow(tr("Start &Time"), startTime_);
    layout->addLayout(form);
    layout->addStretch();
    connect(scheduled_, &QRadioButton::toggled, this, [this](bool on) {
        if (refreshing_) return;
        Model().ChooseSchedule(on);
        Refresh();
    });
    connect(unit_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (refreshing_) return;
        Model().SelectUnit(index);
        Refresh();
    });
    // The model may keep a different interval from the one entered. Only then is a Refresh()
    // needed, for instance to show 59 if the model answers 59 to an entry of 89.
    connect(interval_, &QSpinBox::valueChanged, this, [this](int value) {
        if (refreshing_) return;
        Model().SetInterval(value);
        // An edit brings the value into the field's range, which then closes to 1 to 59.
        if (Model().Interval() != value) Refresh();
    });
    connect(startTime_, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
        if (!refreshing_) Model().SetStartTime(FromQTime(time));
    });
    Refresh();
    return schedule_;
}

void TaskSectionsView::Commit() {
    // The box is null until OperationWidget() has run, and then there is nothing to commit.
    if (reportTable_) Model().ReportTable = reportTable_->text().toStdString();
}

void TaskSectionsView::Refresh() {
    // Set before the first control is touched and cleared after the last, so the handlers do not
    // write a half-shown state back into the model.
    refreshing_ = true;
    TaskSections& m = Model();
    if (company_) {
        Fill(company_, m.Companies(), m.CompanyIndex());
        Fill(database_, m.Databases(), m.DatabaseIndex());
    }
    if (operation_) {
        operation_->setCurrentIndex(m.OperationIndex());
        tablesFrame_->setVisible(m.TablesVisible());
        reportsFrame_->setVisible(m.ReportsVisible());
        filters_->setVisible(m.FiltersVisible());
        allTables_->setChecked(m.AllTables());
        // Both calls are needed: Qt refuses to uncheck the checked button of an exclusive pair.
        // When the model says selected tables, the line above has no effect on a checked All
        // Tables, and checking this button is what releases it.
        selectedTables_->setChecked(!m.AllTables());
        // The items are rebuilt only when their number differs, so a refresh after a selection
        // keeps them and the scroll position.
        if (tables_->count() != static_cast<int>(m.TableList().size())) {
            tables_->clear();
            for (const std::string& name : m.TableList()) tables_->addItem(Q(name));
        }
        for (int i = 0; i < tables_->count(); ++i)
            tables_->item(i)->setSelected(m.TableSelected(i));
        tables_->setEnabled(m.TableListEnabled());
        reportLabel_->setText(Q(m.ReportLabel()));
        // setText() moves the cursor to the end, so the box is left alone when it already shows
        // the model's text.
        if (reportTable_->text().toStdString() != m.ReportTable)
            reportTable_->setText(Q(m.ReportTable));
    }
    if (scheduled_) {
        scheduled_->setChecked(m.Scheduled());
        notScheduled_->setChecked(!m.Scheduled());
        unit_->setCurrentIndex(m.UnitIndex());
        // A stored interval outside the field's range is shown as it is.
        interval_->setRange(std::min(1, m.Interval()), std::max(59, m.Interval()));
        // The range has to be set first, because a spin box forces a value into its current range.
        // A stored 90 widens it to 1 to 90 and a stored 0 to 0 to 59, so both survive.
        interval_->setValue(m.Interval());
        startTime_->setTime(ToQTime(m.StartTime()));
        unit_->setEnabled(m.UnitEnabled());
        interval_->setEnabled(m.IntervalEnabled());
        startTime_->setEnabled(m.StartTimeEnabled());
    }
    refreshing_ = false;
}

}  // namespace corvalin::config_app
