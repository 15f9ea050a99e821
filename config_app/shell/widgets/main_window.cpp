/*
 * Builds the main window and carries traffic between its widgets and the presenter in both
 * directions: widget signals end in presenter calls, and the presenter answers through the hooks
 * set in the constructor. A change of the tree's current item runs OnCurrentItemChanged, which
 * tells the presenter, notes the id in shown_, switches the right-hand pane and, for a list, fills
 * it. shown_ is what a later refill or row activation refers to, and rebuilding_ mutes the
 * selection signal while the tree is emptied and filled again. BuildMenus must run before the
 * first UpdateActions, which dereferences the actions registered there.
 */
#include "config_app/shell/widgets/main_window.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include "config_app/common/globals.h"
#include "config_app/shell/widgets/dialogs.h"
#include "config_app/shell/widgets/icons.h"
#include "config_app/shell/widgets/panes.h"
#include "controls/input/prompter.h"
#include "controls/input/widgets/view_support.h"
#include "platform/com/apartment.h"

namespace corvalin::config_app {
namespace {

// Both roles are stored in column 0: tree items keep their explorer node's id under the first,
// list rows their index in the presenter's rows under the second.
constexpr int kIdRole = Qt::UserRole;
constexpr int kRowRole = Qt::UserRole + 1;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Sorts the log's date column by time, not by text. Each row reads its time once, at its
// first comparison: a sort of a long log compares each row many times. Rows that sort alike
// keep the order they have in what they show (a log's lines in file order), whichever the
// direction and whatever order the list had before.
class ListItem : public QTreeWidgetItem {
  public:
    // order comes from ListRow::Order and decides only between rows that compare alike in the
    // sorted column.
    ListItem(const QStringList& texts, int order) : QTreeWidgetItem(texts), order_(order) {}

    bool operator<(const QTreeWidgetItem& other) const override {
        const auto* item = dynamic_cast<const ListItem*>(&other);
        if (!item) return QTreeWidgetItem::operator<(other);
        const QTreeWidget* view = treeWidget();
        const int column = view ? view->sortColumn() : 0;
        // Only column 0 is read as a date; for another column both values stay kNoTime and the
        // texts decide.
        const qint64 a = column == 0 ? Time() : kNoTime, b = column == 0 ? item->Time() : kNoTime;
        if (a != kNoTime && b != kNoTime) {
            // Two lines of the same second are not settled here and go on to the order comparison
            // at the end.
            if (a != b) return a < b;
        } else if (QTreeWidgetItem::operator<(other)) {
            return true;
        } else if (other.QTreeWidgetItem::operator<(*this)) {
            // The base comparison is asked both ways to tell "greater" from "alike". Its full name
            // avoids the virtual call, which would come back into this override and recurse.
            return false;
        }
        // A descending sort asks "other < this" to put this first: the order is turned round
        // so that alike rows still come in their own order.
        const bool descending = view && view->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        // Example with orders 3 and 7 and equal dates: ascending asks whether 3 comes before 7,
        // and 3 < 7 is true. Descending asks "7 < 3" to put row 3 first, and 7 > 3 makes that
        // true, so row 3 leads both times.
        return descending ? order_ > item->order_ : order_ < item->order_;
    }

  private:
    // kNoTime and kUnread are the two lowest values of the type, far below the milliseconds of a
    // four-digit year, so a parsed date cannot be mistaken for either. Keeping them apart means a
    // text that is no date is parsed once too, not at each comparison.
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
    static constexpr qint64 kUnread = kNoTime + 1;

    // The result is kept for the item's life, so a later change of the text in column 0 would go
    // unnoticed. FillList makes new items for each fill, which keeps the two in step.
    qint64 Time() const {
        if (time_ == kUnread) {
            const QDateTime when =
                QDateTime::fromString(text(0), QStringLiteral("MM/dd/yyyy HH:mm:ss"));
            time_ = when.isValid() ? when.toMSecsSinceEpoch() : kNoTime;
        }
        return time_;
    }

    int order_;
    mutable qint64 time_ = kUnread;
};

}  // namespace

// The presenter is held by reference and must outlive the window: even the destructor still writes
// to it.
MainWindow::MainWindow(MainPresenter& presenter, QWidget* parent)
    : QMainWindow(parent), presenter_(presenter) {
    setWindowTitle(Q(kMainWindowCaption));
    setWindowIcon(ProgramIcon());

    splitter_ = new QSplitter(this);
    tree_ = new QTreeWidget(splitter_);
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    right_ = new QStackedWidget(splitter_);
    list_ = new QTreeWidget(right_);
    list_->setRootIsDecorated(false);
    list_->setSortingEnabled(true);
    list_->setUniformRowHeights(true);
    list_->setAlternatingRowColors(true);
    schedulerPane_ = new SchedulerPaneWidget(presenter_, right_);
    taskPane_ = new TaskPaneWidget(presenter_, right_);
    companyPane_ = new CompanyPaneWidget(presenter_, right_);
    right_->addWidget(list_);
    right_->addWidget(schedulerPane_);
    right_->addWidget(taskPane_);
    right_->addWidget(companyPane_);
    splitter_->addWidget(tree_);
    splitter_->addWidget(right_);
    // Extra width is shared 1 to 3 between the tree and the right side when the window grows.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 3);
    setCentralWidget(splitter_);

    // The first two panels take the spare width for their long texts; date and time get no
    // stretch. The indexes here start at 0, while StatusPanel counts from 1.
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new controls::ElidedLabel(this);
        statusBar()->addWidget(panels_[i], i < 2 ? 1 : 0);
    }
    BuildMenus();

    // These hooks are the presenter's way back to the window. They capture this, so they may only
    // be called while the window lives; the destructor replaces them with empty ones.
    MainHooks& hooks = presenter_.Hooks;
    hooks.dialogParent = this;
    hooks.selectItem = [this](int id) { SelectItem(id); };
    hooks.treeChanged = [this] { RebuildTree(); };
    hooks.listChanged = [this] { FillList(); };
    hooks.showRegisteredPane = [this](ExplorerItemKind kind, const std::string& name) {
        ShowRegisteredPane(kind, name);
    };
    // exec() runs the dialog modally, so the presenter's call returns only once the entry is
    // closed.
    hooks.showLogEntry = [this](std::shared_ptr<Log> log, int index) {
        LogEntryDialog dialog(std::move(log), index, this);
        dialog.exec();
    };
    hooks.setRunStatus = [this](const std::string& text) { panels_[0]->SetFullText(Q(text)); };
    hooks.showStartupNotice = [this] {
        StartupNoticeDialog notice(this);
        notice.exec();
        return notice.Choice();
    };
    hooks.openDocument = [this](const std::string& path,
                                std::function<void(const std::string&)> failed) {
        controls::OpenWithDesktop(this, Q(path), std::move(failed));
    };
    // This writer is set through a free function and is not part of the hooks, so the destructor
    // has to clear it separately.
    SetStatusTextWriter([this](const std::string& text) { panels_[1]->SetFullText(Q(text)); });

    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { OnCurrentItemChanged(item); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &MainWindow::ShowContextMenu);
    // The shortcut's context limits the key to the tree and its children. A Delete pressed while
    // another pane has the focus must not remove the selected item.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, tree_, nullptr, nullptr,
                                    Qt::WidgetWithChildrenShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        presenter_.Guard([this] { presenter_.DeleteKey(); });
        UpdateActions();
    });
    connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // The stored index is used because the visible position differs from it as soon as the
        // user sorts the list. Together with shown_ it names the row the presenter supplied in the
        // last fill.
        const int row = item->data(0, kRowRole).toInt();
        presenter_.Guard([&] { presenter_.ActivateRow(shown_, row); });
    });

    auto showClock = [this] {
        const QDateTime now = QDateTime::currentDateTime();
        panels_[2]->SetFullText(QLocale().toString(now.date(), QLocale::ShortFormat));
        panels_[3]->SetFullText(QLocale().toString(now.time(), QLocale::ShortFormat));
    };
    // Shown once by hand, as the timer's first tick comes a second later and the panels would be
    // blank until then.
    showClock();
    connect(&clock_, &QTimer::timeout, this, showClock);
    clock_.start(1000);
    // The manager's events of a run started here arrive through this thread's apartment. Each
    // post wakes the event loop, which runs the queued calls at once: the run's worker waits
    // for every progress event to come back (it carries the cancel), so a poll here would pace
    // the whole run by its interval.
    apartment_ = com::Apartment::Current();
    // Set while a drain is waiting in the event queue. The flag is shared by both lambdas, and it
    // is atomic because a post can come from another thread.
    auto queued = std::make_shared<std::atomic<bool>>(false);
    auto drain = [queued] {
        // Cleared before pumping, not after: a call posted while the pump runs then queues a new
        // drain. Cleared afterwards, a post arriving just as the pump ended would find the flag
        // set and stay undelivered until some later post.
        queued->store(false);
        com::pump();
    };
    apartment_->SetPostNotifier([this, queued, drain] {
        // Only the post that turns the flag from false to true queues a drain. Five posts made
        // before the event loop gets its turn lead to one drain, which runs in the window's
        // thread.
        if (!queued->exchange(true)) QMetaObject::invokeMethod(this, drain, Qt::QueuedConnection);
    });
    // Whatever was posted before the notifier was in place.
    QMetaObject::invokeMethod(this, drain, Qt::QueuedConnection);

    RebuildTree();
    // Named explicitly, because a stacked widget otherwise starts with the page added first, here
    // the empty list.
    right_->setCurrentWidget(schedulerPane_);
    UpdateActions();

    QSettings settings;
    // Room at the first start for the task list's four columns beside a tree of 30-character
    // names, in the window's font: 170 average characters by 46 lines (1000 x 640 pixels at a
    // 9-point font), so that a desktop's larger font gets a larger window.
    if (!restoreGeometry(settings.value("main/geometry").toByteArray())) {
        const QFontMetricsF metrics(font());
        // With 8 pixels a character and 18 a line this gives 1360 x 828. With 5 and 12 the
        // products are 850 and 552, so the floors of 1000 x 640 hold.
        resize(std::max(1000, qRound(metrics.averageCharWidth() * 170)),
               std::max(640, qRound(metrics.lineSpacing() * 46)));
    }
    // A size saved on a larger screen (or forced by a long name before) fits this one.
    controls::KeepOnScreen(*this);
    if (!splitter_->restoreState(settings.value("main/splitter").toByteArray())) {
        // Room for a name of 30 characters two levels down, with its icon.
        const int tree =
            std::max(260, tree_->fontMetrics().averageCharWidth() * 36 + 2 * tree_->indentation() +
                              tree_->style()->pixelMetric(QStyle::PM_SmallIconSize) +
                              tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                              4 * tree_->frameWidth() + 16);
        // This needs width() as settled by the steps above. A tree of 344 in a window of 1000
        // leaves 656 for the right side; if the tree wanted more than the window has, the other
        // pane still gets 1, since a size of 0 would hide it.
        splitter_->setSizes({tree, std::max(1, width() - tree)});
    }
}

// Everything that captured this is withdrawn before the members go. A drain still queued needs no
// care: Qt drops queued calls whose context object is destroyed.
MainWindow::~MainWindow() {
    apartment_->SetPostNotifier(nullptr);
    SetStatusTextWriter(nullptr);
    presenter_.Hooks = MainHooks();
}

// Only the tool bar's actions are entered in actions_, so Action() and UpdateActions() do not
// reach the menu entries.
void MainWindow::BuildMenus() {
    auto* file = menuBar()->addMenu(tr("&File"));
    auto* options = file->addAction(tr("&Options"));
    connect(options, &QAction::triggered, this,
            [this] { presenter_.Guard([this] { presenter_.Options(); }); });
    file->addSeparator();
    auto* exit = file->addAction(QIcon::fromTheme("application-exit"), tr("&Exit"));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // close() leads to closeEvent, so leaving by the menu also asks the presenter and saves the
    // layout.
    connect(exit, &QAction::triggered, this, [this] { close(); });

    auto* help = menuBar()->addMenu(tr("&Help"));
    auto* topics = help->addAction(QIcon::fromTheme("help-contents"), tr("Help &Topics"));
    topics->setShortcut(QKeySequence::HelpContents);
    connect(topics, &QAction::triggered, this, [this] { ShowHelp(0); });
    help->addSeparator();
    auto* diagnostics = help->addAction(tr("Send &Diagnostics"));
    connect(diagnostics, &QAction::triggered, this, [this] { SendDiagnostics(); });
    help->addSeparator();
    auto* about = help->addAction(tr("&About"));
    connect(about, &QAction::triggered, this, [this] {
        AboutDialog dialog(this);
        dialog.exec();
    });

    auto* bar = addToolBar(tr("Commands"));
    bar->setObjectName("commands");
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    struct Button {
        int32_t id;
        QString caption;
        int image;
        QKeySequence key;
    };
    const Button buttons[] = {
        {kCmdHome, tr("&Home"), 13, QKeySequence(Qt::ALT | Qt::Key_Home)},
        {kCmdNew, tr("&New"), -2, QKeySequence::New},
        {kCmdEdit, tr("&Edit"), 22, QKeySequence(Qt::Key_F2)},
        // The Delete key is the tree's own and asks first (see the constructor).
        {kCmdDelete, tr("&Delete"), 12, QKeySequence()},
        {kCmdRefresh, tr("&Refresh"), 13, QKeySequence::Refresh},
        {kCmdRun, tr("R&un"), 9, QKeySequence(Qt::CTRL | Qt::Key_R)},
        {kCmdExit, tr("E&xit"), 10, QKeySequence()},
    };
    for (const Button& b : buttons) {
        // The separators give four groups: Home; New, Edit, Delete; Refresh, Run; Exit.
        if (b.id == kCmdRefresh || b.id == kCmdExit || b.id == kCmdNew) bar->addSeparator();
        QIcon icon;
        switch (b.id) {
            case kCmdHome:
                icon = QIcon::fromTheme("go-home", style()->standardIcon(QStyle::SP_DirHomeIcon));
                break;
            case kCmdNew:
                icon = QIcon::fromTheme("document-new", style()->standardIcon(QStyle::SP_FileIcon));
                break;
            case kCmdEdit:
                icon = QIcon::fromTheme("document-edit",
                                        style()->standardIcon(QStyle::SP_FileDialogContentsView));
                break;
            case kCmdDelete:
                icon = QIcon::fromTheme("edit-delete", style()->standardIcon(QStyle::SP_TrashIcon));
                break;
            case kCmdRefresh:
                icon = QIcon::fromTheme("view-refresh",
                                        style()->standardIcon(QStyle::SP_BrowserReload));
                break;
            case kCmdRun:
                icon = QIcon::fromTheme("media-playback-start",
                                        style()->standardIcon(QStyle::SP_MediaPlay));
                break;
            default:
                // Exit is the one command of the table without a case of its own.
                icon = QIcon::fromTheme("application-exit",
                                        style()->standardIcon(QStyle::SP_DialogCloseButton));
                break;
        }
        QAction* action = bar->addAction(icon, b.caption);
        // Delete and Exit have no key here. Qt treats a key held by two active actions as
        // ambiguous and triggers neither, so Ctrl+Q stays with the File menu's Exit alone.
        if (!b.key.isEmpty()) action->setShortcut(b.key);
        actions_[b.id] = action;
        // The id is copied for the lambda, because b refers to a local table that is gone when the
        // button is clicked.
        const int32_t id = b.id;
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    }
}

// An unknown command gives null. find() is used because operator[] would insert an empty entry and
// is not available in a const method.
QAction* MainWindow::Action(int32_t command) const {
    auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : found->second;
}

QString MainWindow::StatusPanel(int panel) const {
    // Panel 1 reads panels_[0] and panel 4 reads panels_[3]; 0 or 5 gives an empty string.
    return panel >= 1 && panel <= 4 ? panels_[panel - 1]->text() : QString();
}

bool MainWindow::Start() {
    const bool started = presenter_.Start();
    // The buttons are brought up to date whatever the result, so a failed start leaves them
    // matching the presenter's state too.
    UpdateActions();
    return started;
}

void MainWindow::BringToFront() {
    // show() alone would leave a minimised window minimised.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// 0 stands for "no item", so node ids have to differ from 0; the nodes likewise use ParentId 0 for
// "no parent".
int MainWindow::ItemId(QTreeWidgetItem* item) const {
    return item ? item->data(0, kIdRole).toInt() : 0;
}

void MainWindow::RebuildTree() {
    rebuilding_ = true;
    // Read before clear(), which deletes the items. The id survives the rebuild, the pointer does
    // not.
    const int current = ItemId(tree_->currentItem());
    tree_->clear();
    // Finds the parent's item for each node. Nodes() has to list a parent before its children, or
    // at() throws.
    std::map<int, QTreeWidgetItem*> items;
    QTreeWidgetItem* select = nullptr;
    for (const ExplorerNode& node : presenter_.Nodes()) {
        QTreeWidgetItem* item = node.ParentId == 0 ? new QTreeWidgetItem(tree_)
                                                   : new QTreeWidgetItem(items.at(node.ParentId));
        item->setText(0, Q(node.Text));
        item->setIcon(0, ImageIcon(node.Image));
        item->setData(0, kIdRole, node.Id);
        items[node.Id] = item;
        if (node.Id == current) select = item;
    }
    tree_->expandAll();
    controls::FitColumns(*tree_);
    if (select) tree_->setCurrentItem(select);
    // The flag must be down before the next call, which would otherwise return at once. If the
    // selected node survived, nothing is reported and the pane stays as it is. If node 12 was
    // selected and is gone, select is null and current is 12, so whatever item is current now is
    // handled as a new selection.
    rebuilding_ = false;
    if (!select && current != 0) OnCurrentItemChanged(tree_->currentItem());
}

// An id that is not in the tree changes nothing.
void MainWindow::SelectItem(int id) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if (ItemId(*it) == id) {
            if (tree_->currentItem() == *it) {
                // Setting the current item again sends no signal, so the handler is called
                // directly to refresh the pane.
                OnCurrentItemChanged(*it);
            } else {
                tree_->setCurrentItem(*it);
            }
            return;
        }
    }
}

void MainWindow::OnCurrentItemChanged(QTreeWidgetItem* item) {
    if (rebuilding_ || !item) return;
    const int id = ItemId(item);
    presenter_.Guard([&] {
        // Select comes first because the toolbar states depend on the selection. If it throws, the
        // steps below are skipped, and shown_ and the pane still belong to the earlier item.
        presenter_.Select(id);
        UpdateActions();
        // Set before ShowItem, so that a listChanged hook called from inside it would fill the
        // list for the new item.
        shown_ = id;
        const RightPane pane = presenter_.ShowItem(id);
        ShowPane(pane);
        if (pane == RightPane::List) FillList();
    });
}

void MainWindow::ShowPane(RightPane pane) {
    // A mirror is held open only while its pane shows it: on the others it is a file that
    // can be copied between tasks.
    if (pane != RightPane::Database && registeredDatabasePane_) registeredDatabasePane_->Hidden();
    switch (pane) {
        case RightPane::List:
            right_->setCurrentWidget(list_);
            break;
        case RightPane::Scheduler:
            right_->setCurrentWidget(schedulerPane_);
            break;
        case RightPane::Task:
            // Refreshed before it is raised, so the pane does not first appear with the previous
            // task's values.
            taskPane_->Refresh();
            right_->setCurrentWidget(taskPane_);
            break;
        case RightPane::CompanyFile:
            companyPane_->Refresh();
            right_->setCurrentWidget(companyPane_);
            break;
        case RightPane::Database:
            // The widget is created by ShowRegisteredPane, through the presenter's hook. Until
            // that has happened the current page stays.
            if (databasePane_) right_->setCurrentWidget(databasePane_);
            break;
    }
}

// The pane is made at the first call and then kept; each further call only hands it the name to
// show.
void MainWindow::ShowRegisteredPane(ExplorerItemKind kind, const std::string& name) {
    if (!databasePane_) {
        if (const PaneFactory* factory = Editors().Pane(kind)) {
            EditorContext context = presenter_.MakeContext();
            context.parent = right_;
            registeredDatabasePane_ = (*factory)(context);
        }
        if (registeredDatabasePane_) {
            databasePane_ = registeredDatabasePane_->Widget();
        } else {
            // Reached when no factory is registered for the kind and also when the factory
            // returned null. The notice then takes the pane's place, and registeredDatabasePane_
            // stays null so that nothing is asked of it.
            auto* notice = new QLabel(Q(NoPaneMessage(kind)), right_);
            notice->setAlignment(Qt::AlignCenter);
            notice->setWordWrap(true);
            databasePane_ = notice;
        }
        right_->addWidget(databasePane_);
    }
    if (registeredDatabasePane_) registeredDatabasePane_->ShowItem(name);
}

void MainWindow::FillList() {
    const int id = shown_;
    // A log shows up to 32,767 rows: the rows go in as one batch, unsorted and undrawn, so
    // that filling costs the same for each row and nothing else grows with their number.
    list_->setUpdatesEnabled(false);
    struct DrawAgain {
        QWidget* list;
        ~DrawAgain() { list->setUpdatesEnabled(true); }  // also when the presenter raised
    } drawAgain{list_};
    list_->setSortingEnabled(false);
    list_->clear();
    const std::vector<ListColumn> columns = presenter_.Columns(id);
    QStringList captions;
    for (const ListColumn& c : columns) captions << Q(c.Caption);
    list_->setColumnCount(static_cast<int>(columns.size()));
    list_->setHeaderLabels(captions);
    // The explorer's widths are the least a column gets; a longer text widens it.
    std::vector<int> least;
    // Half as much again in whole pixels: 75 becomes 112.
    for (const ListColumn& c : columns) least.push_back(c.Width * 3 / 2);
    const std::vector<ListRow> rows = presenter_.FillList(id);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<int>(rows.size()));
    int index = 0;
    for (const ListRow& row : rows) {
        QStringList texts;
        // One more than the cells, because the row's own text fills column 0 and the cells follow
        // from column 1.
        texts.reserve(static_cast<int>(row.Cells.size()) + 1);
        texts << Q(row.Text);
        for (const std::string& cell : row.Cells) texts << Q(cell);
        auto* item = new ListItem(texts, row.Order);
        item->setIcon(0, ImageIcon(row.Image));  // made once per picture, shared by the rows
        // Numbered in the presenter's order before any sorting; the activation handler passes this
        // number back to it.
        item->setData(0, kRowRole, index++);
        items.append(item);
    }
    // From here the tree owns the items, and the clear() of the next fill deletes them.
    list_->addTopLevelItems(items);
    controls::FitColumns(*list_, least);
    list_->header()->setSortIndicatorShown(false);
    // Column -1 means unsorted, so the rows appear as the presenter gave them. It must come before
    // sorting is switched on, which would otherwise sort at once by the column the user clicked in
    // the previous list.
    list_->sortByColumn(-1, Qt::AscendingOrder);
    list_->setSortingEnabled(true);
}

// Home and Exit are not touched here and stay enabled.
void MainWindow::UpdateActions() {
    const CommandStates s = presenter_.Toolbar();
    actions_[kCmdNew]->setEnabled(s.New);
    actions_[kCmdEdit]->setEnabled(s.Edit);
    actions_[kCmdDelete]->setEnabled(s.Delete);
    actions_[kCmdRefresh]->setEnabled(s.Refresh);
    actions_[kCmdRun]->setEnabled(s.Run);
}

void MainWindow::RunCommand(int32_t command) {
    if (command == kCmdExit) {
        // Leaving is the window's matter: close() reaches closeEvent, where the presenter can
        // still refuse.
        close();
        return;
    }
    presenter_.Command(command);
    UpdateActions();
}

void MainWindow::ShowContextMenu(const QPoint& position) {
    QTreeWidgetItem* item = tree_->itemAt(position);
    // A click on the empty area below the items opens no menu.
    if (!item) return;
    const CommandStates s = presenter_.RightClick(ItemId(item));
    QMenu menu(this);
    auto add = [&](const QString& caption, bool enabled, auto handler) {
        QAction* action = menu.addAction(caption);
        action->setEnabled(enabled);
        // The handler is captured by value, since add's parameter no longer exists when the user
        // picks an entry.
        connect(action, &QAction::triggered, this, [this, handler] {
            presenter_.Guard(handler);
            UpdateActions();
        });
    };
    add(tr("&New ..."), s.New, [this] { presenter_.New(); });
    add(tr("&Edit ..."), s.Edit, [this] { presenter_.Edit(); });
    add(tr("&Delete"), s.Delete, [this] { presenter_.Delete(); });
    add(tr("&Clear"), s.Clear, [this] { presenter_.Clear(); });
    add(tr("&Run"), s.Run, [this] { presenter_.Run(); });
    menu.addSeparator();
    add(tr("&Help"), true, [this] { ShowHelp(0); });
    // A scroll area reports the position in its viewport's coordinates, so the viewport has to map
    // it. exec() returns after the menu has closed, which lets the menu live on the stack.
    menu.exec(tree_->viewport()->mapToGlobal(position));
}

void MainWindow::ShowHelp(int32_t contextId) {
    presenter_.Guard([&] { presenter_.ShowHelp(contextId); });
}

void MainWindow::SendDiagnostics() {
    presenter_.Guard([this] {
        auto prompter = presenter_.MakeContext().prompter;
        SendLogsPresenter sender(presenter_.AllLogs(), *presenter_.Config(), prompter,
                                 LaunchXdgEmail);
        // Declared after sender, which it works on, so it is destroyed before it.
        SendLogsDialog dialog(sender, this);
        dialog.exec();
    });
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The frame around the window is known once it is shown, or later still under some window
    // managers: the whole of it fits too, whenever it comes.
    if (!placed_) {
        // Only the first show places the window; hiding and showing it again leaves it where the
        // user moved it.
        placed_ = true;
        controls::KeepOnScreenAsFramed(*this);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A refusal by the presenter keeps the window open, and then no layout is saved.
    if (!presenter_.Exit()) {
        event->ignore();
        return;
    }
    QSettings settings;
    // The constructor reads the same two keys at the next start.
    settings.setValue("main/geometry", saveGeometry());
    settings.setValue("main/splitter", splitter_->saveState());
    event->accept();
}

}  // namespace corvalin::config_app
