/*
 * Lays out the database pane and copies its presenter's state into Qt widgets. User actions go one
 * way: a signal handler calls the presenter, then usually Refresh, which reads names, rows, button
 * states and overlay back from it. The widget makes no decisions of its own about what may be
 * shown or enabled. It holds the presenter by reference, so the presenter must outlive it. Grid
 * rows count from 0 in Qt and from 1 in the presenter, and the handlers convert between them.
 */
#include "config_app/database_editors/widgets/database_pane_widget.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "controls/input/widgets/view_support.h"
#include "controls/input/widgets/widget_support.h"

namespace corvalin::config_app {

using controls::ToQString;

// Qt keeps override cursors on a stack for the whole application, so every call with true needs a
// matching call with false. After two nested calls with true, a single false still leaves the wait
// cursor showing.
void UseQtBusyPointer(DatabaseEditorsContext& context) {
    context.setBusy = [](bool busy) {
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    };
}

namespace {

// The grid is returned without a parent; the layout it is added to gives it one, and with that an
// owner. Single selection lets currentRow stand for the one row a button acts on.
QTableWidget* NewGrid() {
    auto* grid = new QTableWidget;
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setVisible(false);
    // Columns as wide as their texts, the last one taking the rest (FitColumns after filling).
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

}  // namespace

DatabasePaneWidget::DatabasePaneWidget(DatabasePane& pane, QWidget* parent)
    : QWidget(parent), pane_(pane) {
    auto* form = new QFormLayout;
    name_ = new QLabel;
    type_ = new QLabel;
    connection_ = new QLabel;
    connection_->setWordWrap(true);
    connection_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tasks_ = new QListWidget;
    tasks_->setMaximumHeight(80);
    form->addRow(tr("Name"), name_);
    form->addRow(tr("Type"), type_);
    form->addRow(tr("Connection"), connection_);
    form->addRow(tr("Tasks using this database"), tasks_);

    tabs_ = new QTabWidget;
    auto* statusPage = new QWidget;
    auto* statusLayout = new QVBoxLayout(statusPage);
    status_ = NewGrid();
    // Five must agree with the entries of kStatusColumns and with the cells array in Refresh.
    status_->setColumnCount(5);
    QStringList headers;
    for (const char* h : kStatusColumns) headers << tr(h);
    status_->setHorizontalHeaderLabels(headers);
    // Rows stay in the presenter's order. With sorting on, a row could move while Refresh is still
    // filling its cells.
    status_->setSortingEnabled(false);
    auto* clearHistory = new QPushButton(tr("Clear &History"));
    auto* statusButtons = new QHBoxLayout;
    statusButtons->addWidget(clearHistory);
    statusButtons->addStretch();
    statusLayout->addWidget(status_, 1);
    statusLayout->addLayout(statusButtons);
    tabs_->addTab(statusPage, tr("Status"));

    auto* errorPage = new QWidget;
    auto* errorLayout = new QVBoxLayout(errorPage);
    errors_ = NewGrid();
    errorLayout->addWidget(errors_, 1);
    tabs_->addTab(errorPage, tr("Error Table"));

    clearErrors_ = new QPushButton(tr("Clear &Errors"));
    viewError_ = new QPushButton(tr("&View Error"));
    auto* browse = new QPushButton(tr("&Browse DB"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clearErrors_);
    buttons->addWidget(viewError_);
    buttons->addStretch();
    buttons->addWidget(browse);

    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(tabs_, 1);
    main->addLayout(buttons);

    // The overlay is a child of the pane but in no layout, so it can lie across everything else.
    // Refresh and resizeEvent give it its size, and the filled background hides what is beneath.
    overlay_ = new QLabel(this);
    overlay_->setAlignment(Qt::AlignCenter);
    overlay_->setAutoFillBackground(true);
    QFont big = overlay_->font();
    // Half as large again as the default font: 10 points become 15.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    overlay_->setFont(big);
    overlay_->hide();

    // Connected after both tabs were added. Adding the first tab already emits currentChanged, and
    // that must not reach the presenter as if the user had chosen a tab.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
        pane_.SelectTab(tab);
        Refresh();
    });
    connect(clearHistory, &QPushButton::clicked, this, [this] {
        pane_.ClearHistory();
        Refresh();
    });
    connect(clearErrors_, &QPushButton::clicked, this, [this] {
        pane_.ClearErrors();
        Refresh();
    });
    connect(viewError_, &QPushButton::clicked, this, [this] {
        // Qt's row 2 goes to the presenter as 3. With no current row Qt gives -1, which arrives as
        // 0, a number no grid row has.
        pane_.ViewError(errors_->currentRow() + 1);
        Refresh();
    });
    connect(browse, &QPushButton::clicked, this, [this] { pane_.BrowseDB(); });
    // A single click changes only which error is chosen, so just the button is updated and the
    // grids are not refilled.
    connect(errors_, &QTableWidget::cellClicked, this, [this](int row, int) {
        pane_.ClickErrorRow(row + 1);
        viewError_->setEnabled(pane_.ViewErrorEnabled());
    });
    connect(errors_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        pane_.OpenErrorRow(row + 1);
        Refresh();
    });
    Refresh();
}

void DatabasePaneWidget::SetDB(const std::string& name) {
    pane_.SetDB(name);
    Refresh();
}

// Rebuilds the whole view from the presenter, so it can be called after any change without knowing
// what changed. Both grids are filled with repainting off to avoid drawing every cell, and turned
// on again once the columns are fitted.
void DatabasePaneWidget::Refresh() {
    name_->setText(ToQString(pane_.NameText()));
    type_->setText(ToQString(pane_.TypeText()));
    connection_->setText(ToQString(pane_.ConnectionText()));
    // Without the clear, each refresh would append the tasks to the list again.
    tasks_->clear();
    for (const auto& t : pane_.Tasks()) tasks_->addItem(ToQString(t));

    status_->setUpdatesEnabled(false);
    status_->setRowCount(int(pane_.StatusRows().size()));
    int r = 0;
    for (const auto& row : pane_.StatusRows()) {
        // The order of these pointers is the column order and has to follow kStatusColumns. They
        // point into the row itself, which lives as long as the loop step.
        const std::string* cells[] = {&row.table, &row.lastUpdated, &row.adds, &row.updates,
                                      &row.deletes};
        for (int c = 0; c < 5; ++c)
            status_->setItem(r, c, new QTableWidgetItem(ToQString(*cells[c])));
        ++r;
    }
    controls::FitColumns(*status_);
    status_->setUpdatesEnabled(true);

    errors_->setUpdatesEnabled(false);
    const auto& grid = pane_.Errors();
    // The error columns come from the data, unlike the fixed status columns. The count has to be
    // set before the labels, because Qt ignores labels for columns that do not exist.
    errors_->setColumnCount(int(grid.columns.size()));
    QStringList headers;
    for (const auto& c : grid.columns) headers << ToQString(c);
    errors_->setHorizontalHeaderLabels(headers);
    errors_->setRowCount(int(grid.rows.size()));
    for (int i = 0; i < int(grid.rows.size()); ++i) {
        for (int c = 0; c < int(grid.rows[i].size()); ++c) {
            errors_->setItem(i, c, new QTableWidgetItem(ToQString(grid.rows[i][c])));
        }
    }
    controls::FitColumns(*errors_);
    errors_->setUpdatesEnabled(true);

    clearErrors_->setVisible(pane_.ErrorButtonsVisible());
    viewError_->setVisible(pane_.ErrorButtonsVisible());
    viewError_->setEnabled(pane_.ViewErrorEnabled());
    overlay_->setText(ToQString(pane_.OverlayText()));
    overlay_->setVisible(pane_.OverlayVisible());
    // The size is set here as well as on resize, so the overlay fits even when no resize came
    // since it was last shown. Raising it keeps it above its sibling widgets.
    overlay_->setGeometry(rect());
    overlay_->raise();
}

void DatabasePaneWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the overlay, so it has to follow the pane's size by hand.
    overlay_->setGeometry(rect());
}

}  // namespace corvalin::config_app
