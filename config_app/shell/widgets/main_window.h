#pragma once
// The configuration program's main window (the form "frmMain2"): menu bar, tool bar, the
// explorer tree on the left, the list or the selected item's pane on the right, and the
// status bar (1 runs started here, 2 the scheduler state, 3 the date, 4 the time). All
// rules are the MainPresenter's; this face maps widgets to it.
#include <map>
#include <memory>
#include <string>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include "config_app/shell/main_presenter.h"
#include "controls/input/widgets/view_support.h"

namespace corvalin::com {
class Apartment;
}

namespace corvalin::config_app {

class SchedulerPaneWidget;
class TaskPaneWidget;
class CompanyPaneWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(MainPresenter& presenter, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The first activation. False when the program must end (the message was shown).
    bool Start();
    // Brings the window to the front, restored if minimised (a second start asked for it).
    void BringToFront();
    // Selects the item (as a click would).
    void SelectItem(int id);

    QTreeWidget* Tree() const { return tree_; }
    QTreeWidget* List() const { return list_; }
    SchedulerPaneWidget* SchedulerPane() const { return schedulerPane_; }
    QString StatusPanel(int panel) const;
    QAction* Action(int32_t command) const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildMenus();
    void RebuildTree();
    void OnCurrentItemChanged(QTreeWidgetItem* item);
    void ShowPane(RightPane pane);
    void FillList();
    void UpdateActions();
    void ShowContextMenu(const QPoint& position);
    void RunCommand(int32_t command);
    void ShowHelp(int32_t contextId);
    void SendDiagnostics();
    void ShowRegisteredPane(ExplorerItemKind kind, const std::string& name);
    int ItemId(QTreeWidgetItem* item) const;

    MainPresenter& presenter_;
    QSplitter* splitter_;
    QTreeWidget* tree_;
    QStackedWidget* right_;
    QTreeWidget* list_;
    SchedulerPaneWidget* schedulerPane_;
    TaskPaneWidget* taskPane_;
    CompanyPaneWidget* companyPane_;
    QWidget* databasePane_ = nullptr;  // the registered pane's widget, or a notice
    ItemPane* registeredDatabasePane_ = nullptr;
    controls::ElidedLabel* panels_[4];  // a run's status names its task: never widens the window
    std::map<int32_t, QAction*> actions_;
    QTimer clock_;
    // This thread's apartment, woken by every call posted to it (see the constructor).
    std::shared_ptr<com::Apartment> apartment_;
    int shown_ = 0;
    bool rebuilding_ = false;
    bool placed_ = false;  // kept on the screen once its frame is known
};

}  // namespace corvalin::config_app
