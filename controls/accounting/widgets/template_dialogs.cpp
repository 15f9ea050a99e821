/*
 * Builds three dialogs in code and moves data between their widgets and the objects behind them.
 * The invoice dialog reads the template's header rows when it is made and writes them back only on
 * OK. The field dialog passes list changes to a FieldChooser at once and redraws both lists from
 * it, so the chooser holds the state and the lists only mirror it. The quantity warning just
 * displays prepared texts. The free functions run a dialog modally on the stack and return once it
 * has closed.
 */
#include "controls/accounting/widgets/template_dialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controls/accounting/pl_globals.h"
#include "controls/accounting/widgets/host_form.h"
#include "controls/accounting/widgets/library_help.h"
#include "controls/input/widgets/qt_prompter.h"

namespace corvalin::controls {

namespace {

// fromStdString reads the bytes as UTF-8 and toStdString writes UTF-8, so a title shown and read
// back by ClickOk keeps its characters.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Lays out one grid line per row: label, tick box, title box. `ticks` and `titles` are optional
// output arrays; when given, each must have room for rows.size() pointers, because nothing here
// checks their length. The pointers are borrowed, since the page owns the widgets.
QWidget* RowsPage(const std::vector<CustomizeRow>& rows, const QString& first,
                  const QString& second, QCheckBox** ticks = nullptr,
                  QLineEdit** titles = nullptr) {
    // The page starts without a parent; addTab later gives it to the tab widget, which then
    // deletes it.
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(first, page), 0, 1);
    grid->addWidget(new QLabel(second, page), 0, 2);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Grid row 0 holds the two headings, so rows[0] goes to grid row 1 and rows[4] to grid row
        // 5.
        const int r = static_cast<int>(i) + 1;
        grid->addWidget(new QLabel(Q(rows[i].label), page), r, 0);
        auto* tick = new QCheckBox(page);
        tick->setChecked(rows[i].ticked);
        grid->addWidget(tick, r, 1, Qt::AlignCenter);
        auto* title = new QLineEdit(Q(rows[i].title), page);
        grid->addWidget(title, r, 2);
        if (ticks) ticks[i] = tick;
        if (titles) titles[i] = title;
    }
    // The empty grid row after the last entry takes the spare height and keeps the entries
    // together at the top; with five rows that is grid row 6.
    grid->setRowStretch(static_cast<int>(rows.size()) + 1, 1);
    grid->setColumnStretch(2, 1);
    return page;
}

}  // namespace

// Keeps a reference to the template, which must therefore outlive the dialog. The starting
// prompter is given this dialog, and SetPrompter may replace it at any time before Help is
// clicked.
CustomizeInvoiceDialog::CustomizeInvoiceDialog(qbForm& form, QWidget* owner)
    : QDialog(owner), form_(form), prompter_(std::make_shared<QtPrompter>(this)) {
    setWindowTitle(tr("Customize Invoice"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* name = new QHBoxLayout;
    name->addWidget(new QLabel(tr("Template Name"), this));
    name->addWidget(new QLineEdit(this), 1);
    left->addLayout(name);
    auto* tabs = new QTabWidget(this);
    const auto header = CustomizeHeaderRows(form);
    // The header rows are copied into a vector because RowsPage takes one. Their tick and title
    // widgets are stored in the member arrays, in row order, for ClickOk to read.
    tabs->addTab(RowsPage({header.begin(), header.end()}, tr("Screen"), tr("Title"),
                          headerTicks_.data(), headerTitles_.data()),
                 tr("&Header"));
    tabs->addTab(RowsPage(CustomizeFieldRows(), tr("Title"), tr("Screen")), tr("&Fields"));
    tabs->addTab(new QWidget, tr("&Columns"));
    tabs->addTab(new QWidget, tr("Pro&g Cols"));
    tabs->addTab(new QWidget, tr("Foote&r"));
    left->addWidget(tabs, 1);
    layout->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    auto* help = new QPushButton(tr("Help"), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { ClickOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Captures `this` and not the prompter, so a click uses whichever prompter is set at that
    // moment.
    connect(help, &QPushButton::clicked, this, [this] { OpenLibraryHelp(this, prompter_); });
    resize(680, 560);
}

void CustomizeInvoiceDialog::ClickOk() {
    // Starts from freshly read rows so that the parts the user cannot edit, such as the labels,
    // stay filled in; only tick and title are replaced. Index i must mean the same row here as in
    // the constructor.
    std::array<CustomizeRow, 5> rows = CustomizeHeaderRows(form_);
    for (int i = 0; i < 5; ++i) {
        rows[i].ticked = headerTicks_[i]->isChecked();
        rows[i].title = headerTitles_[i]->text().toStdString();
    }
    // The template is written before accept ends the dialog, so a caller that sees Accepted
    // already has the new titles.
    ApplyCustomizeHeaderRows(rows, form_);
    accept();
}

// Searches nested children too and returns the first button whose text matches exactly, or null.
// The texts were passed through tr, so under a translation the caller must ask for the translated
// text.
QPushButton* CustomizeInvoiceDialog::Button(const QString& text) const {
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

bool EditForm(qbForm& form, QWidget* owner) {
    CustomizeInvoiceDialog dialog(form, owner);
    return dialog.exec() == QDialog::Accepted;
}

// The chooser is held by reference and must outlive the dialog. Both lists have to exist before
// the closing Show call fills them.
SelectFieldsDialog::SelectFieldsDialog(FieldChooser& chooser, QWidget* owner)
    : QDialog(owner), chooser_(chooser) {
    setWindowTitle(tr("Select Fields"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Available fields:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Show these fields in this order:"), this), 0, 2);
    available_ = new QListWidget(this);
    chosen_ = new QListWidget(this);
    // Spans two grid rows so that this list reaches down beside both the chosen list and the move
    // buttons under it.
    grid->addWidget(available_, 1, 0, 2, 1);
    auto* middle = new QVBoxLayout;
    auto* add = new QPushButton(tr("Add ->"), this);
    auto* remove = new QPushButton(tr("<- Remove"), this);
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addStretch(1);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(chosen_, 1, 2);
    auto* moves = new QHBoxLayout;
    auto* up = new QPushButton(tr("Move Up"), this);
    auto* down = new QPushButton(tr("Move Down"), this);
    moves->addWidget(up);
    moves->addWidget(down);
    grid->addLayout(moves, 2, 2);
    auto* right = new QVBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    ok->setDefault(true);
    right->addWidget(ok);
    right->addWidget(cancel);
    right->addStretch(1);
    grid->addLayout(right, 1, 3);
    // The chooser acts on the selection it was last told about, so the button needs no row; Show
    // then redraws both lists, as after the other three buttons.
    connect(add, &QPushButton::clicked, this, [this] {
        chooser_.Add();
        Show();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        chooser_.Remove();
        Show();
    });
    connect(up, &QPushButton::clicked, this, [this] {
        chooser_.MoveUp();
        Show();
    });
    connect(down, &QPushButton::clicked, this, [this] {
        chooser_.MoveDown();
        Show();
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        // Ok must run before the dialog ends: it is the chooser's only sign that the edits were
        // confirmed, as Cancel closes without telling it anything.
        chooser_.Ok();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Row changes made by the user go straight to the chooser, keeping its selection current for
    // the next button click. An empty selection arrives as row -1.
    connect(available_, &QListWidget::currentRowChanged, this,
            [this](int row) { chooser_.SelectAvailable(row); });
    connect(chosen_, &QListWidget::currentRowChanged, this,
            [this](int row) { chooser_.SelectChosen(row); });
    Show();
    resize(560, 300);
}

QPushButton* SelectFieldsDialog::Button(const QString& text) const {
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void SelectFieldsDialog::Show() {
    // Clearing and refilling a list emits currentRowChanged. Without the blockers those signals
    // would overwrite the chooser's selection before it is read back below.
    const QSignalBlocker a(available_), c(chosen_);
    available_->clear();
    for (const auto& t : chooser_.AvailableTexts()) available_->addItem(Q(t));
    chosen_->clear();
    for (const auto& t : chooser_.ChosenTexts()) chosen_->addItem(Q(t));
    available_->setCurrentRow(chooser_.AvailableSelection());
    chosen_->setCurrentRow(chooser_.ChosenSelection());
}

// Returns the chooser's result whichever way the dialog was closed, so the difference between OK
// and Cancel rests on the chooser having received Ok.
std::string EditFields(const std::string& fields, QWidget* owner) {
    FieldChooser chooser(fields, Globals().gPropertyDescriptors);
    SelectFieldsDialog dialog(chooser, owner);
    // Must come before exec, which does not return until the dialog is closed.
    PlaceOverMainForm(dialog);
    dialog.exec();
    return chooser.Result();
}

// Shows texts that are already formatted and does no arithmetic itself. The owner of each widget
// is the dialog, so nothing needs deleting by hand.
QtyWarningDialog::QtyWarningDialog(const QtyWarning& w, QWidget* owner) : QDialog(owner) {
    setWindowTitle(tr("Warning"));
    auto* layout = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* grid = new QGridLayout;
    grid->addWidget(
        new QLabel(tr("You don't have sufficient quantity available to sell the item:"), this), 0,
        0, 1, 2);
    grid->addWidget(new QLabel(Q(w.itemName), this), 1, 0, 1, 2);
    // Makes a right-aligned label so that the figures line up along their right edge.
    auto value = [this](const std::string& text) {
        auto* label = new QLabel(Q(text), this);
        label->setAlignment(Qt::AlignRight);
        return label;
    };
    grid->addWidget(new QLabel(tr("Quantity on hand"), this), 2, 0);
    grid->addWidget(value(w.onHand), 2, 1);
    grid->addWidget(new QLabel(tr("Quantity on other Sales Orders"), this), 3, 0);
    grid->addWidget(value(w.onOtherOrders), 3, 1);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    grid->addWidget(rule, 4, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Quantity available"), this), 5, 0);
    grid->addWidget(value(w.available), 5, 1);
    auto* ok = new QPushButton(tr("Ok"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 6, 0, 1, 2, Qt::AlignCenter);
    layout->addLayout(grid, 1);
}

// MakeQtyWarning turns the two quantities into the texts shown. The dialog's result is ignored, so
// the caller learns nothing about how it was closed.
void ShowQtyWarning(const std::string& itemName, float onHand, float onOtherSalesOrders,
                    QWidget* owner) {
    QtyWarningDialog dialog(MakeQtyWarning(itemName, onHand, onOtherSalesOrders), owner);
    PlaceOverMainForm(dialog);
    dialog.exec();
}

}  // namespace corvalin::controls
